/*
 * Feeds a response body through expat in one pass and keeps the root element's name plus the first
 * text stored under each element name. The callbacks share one ParseState through expat's user
 * pointer: a start tag pushes its name and clears the text buffer, character data is appended, and
 * an end tag stores the buffer under the name on top of the stack.
 */
#include "platform/objectstore/XmlAnswer.h"

#include <expat.h>

#include <limits>
#include <vector>

namespace ov::platform {

namespace {

struct ParseState {
    XmlAnswer* answer = nullptr;
    std::vector<std::string> open;
    std::string current;
};

// Drops a namespace prefix that expat was asked to report ("uri|Name" -> "Name").
std::string localName(const XML_Char* name) {
    std::string text(name);
    const auto bar = text.rfind('|');
    return bar == std::string::npos ? text : text.substr(bar + 1);
}

void XMLCALL onStart(void* user, const XML_Char* name, const XML_Char**) {
    auto* state = static_cast<ParseState*>(user);
    if (state->open.empty()) state->answer->root = localName(name);
    state->open.push_back(localName(name));
    state->current.clear();
}

void XMLCALL onEnd(void* user, const XML_Char*) {
    auto* state = static_cast<ParseState*>(user);
    // emplace keeps an existing entry, so the first element of a name to close wins. In
    // <A>x<B>y</B></A> this stores B as "y" and A as "", because B's tags cleared the buffer.
    state->answer->text.emplace(state->open.back(), state->current);
    state->open.pop_back();
    state->current.clear();
}

void XMLCALL onText(void* user, const XML_Char* text, int length) {
    // Expat may deliver one text in several pieces, so they are joined here.
    static_cast<ParseState*>(user)->current.append(text, static_cast<std::size_t>(length));
}

} // namespace

XmlAnswer XmlAnswer::parse(const std::string& body) {
    XmlAnswer answer;
    if (body.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return answer; // never an answer
    ParseState state;
    state.answer = &answer;
    XML_Parser parser = XML_ParserCreateNS(nullptr, '|');
    XML_SetUserData(parser, &state);
    XML_SetElementHandler(parser, onStart, onEnd);
    XML_SetCharacterDataHandler(parser, onText);
    answer.valid = XML_Parse(parser, body.data(), static_cast<int>(body.size()), 1) == XML_STATUS_OK;
    XML_ParserFree(parser);
    return answer;
}

bool XmlAnswer::isCompletedUpload() const {
    if (!valid || root == "Error" || has("Error")) return false;
    return has("ETag") || has("Key") || has("Location") || has("Bucket");
}

} // namespace ov::platform
