/*
 * Builds the widgets shown while nobody is signed in, together with the settings panel and the
 * About window. The two sign-in screens pass what is typed to their models, and the models answer
 * through callbacks that mark a box and, on the sign-in screen, also raise an alert or show
 * progress. A screen swaps itself for the other through the replaceContent hook and hands its own
 * hooks on. Both listen for the browser's credentials from construction to destruction: the
 * sign-in screen gives them to its model, while the single-sign-on screen first puts a new sign-in
 * screen in its place.
 */
#include "app/signin/SigninScreens.h"

#include "Tessakit/Palette.h"
#include "Tessakit/ViewHelpers.h"
#include "app/ScreenHelpers.h"
#include "foundation/EventNames.h"
#include "foundation/EventTracker.h"
#include "foundation/NotificationNames.h"
#include "foundation/controls/ActivityIndicator.h"
#include "foundation/controls/Button.h"
#include "foundation/controls/Control.h"
#include "foundation/controls/ImageButton.h"
#include "foundation/controls/SocialMediaButton.h"
#include "foundation/controls/TextField.h"
#include "platform/Log.h"
#include "platform/ui/Alert.h"
#include "platform/ui/ColorAssets.h"
#include "platform/ui/ImageAssets.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/View.h"

#include <QCoreApplication>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>

#ifndef OV_APP_VERSION
// Fallback for builds that don't define the macro. runningVersionText() reads it only when the
// application object carries no version of its own.
#define OV_APP_VERSION "0.0.0"
#endif
#ifndef OV_APP_BUILD
#define OV_APP_BUILD ""
#endif

namespace ov {

namespace {

const QColor accentOrange(244, 122, 88);
// The single-sign-on screen's back link: room for "Go back to Sign in" in the Linux fonts.
const QSize backButtonSize(130, 14);

// A borderless text button (a link) in `color`, optionally underlined.
Button* makeLinkButton(QWidget* parent, const QString& title, const QFont& font, const QColor& color,
                       bool underlined = false) {
    // The font is copied because underlining is a property of the QFont itself, and the caller's
    // font must stay as it was.
    auto* button = platform::makeView<Button>(parent);
    QFont titleFont = font;
    titleFont.setUnderline(underlined);
    button->setTitleFont(titleFont);
    button->setTextColor(color);
    button->setIsUpperCased(false);
    button->setText(title);
    button->setBackgroundColor(Qt::transparent);
    button->setCanAllowAlphaAnimation(false);
    button->setPreferredCursor(QCursor(Qt::PointingHandCursor));
    return button;
}

GradientButton* makeGradientButton(QWidget* parent, const QString& title, const QFont& font) {
    auto* button = platform::makeView<GradientButton>(parent);
    button->setCornerRadius(4);
    button->setTitleFont(font);
    button->setTextColor(Qt::white);
    button->setIsUpperCased(true);
    button->setText(title);
    return button;
}

// `frame` is in the parent's coordinates. When the colour asset is missing, the field keeps the
// unselected border it was created with.
TextField* makeTextField(QWidget* parent, const QString& placeholder, const QRect& frame) {
    auto* field = platform::makeView<TextField>(parent);
    field->setGeometry(frame);
    field->textField()->setPlaceholderText(placeholder);
    if (auto border = platform::namedColorAsset("textfield_border_color")) field->setUnSelectedBorderColor(*border);
    field->setSelectedBorderColor(Qt::black);
    return field;
}

// Runs `handler` with the browser callback's items on this thread while `owner` lives.
platform::ObserverToken observeCredentials(QObject* owner,
                                           std::function<void(const std::map<std::string, std::string>&)> handler) {
    // The guard turns the handler into a no-op once `owner` is destroyed, but the registration
    // itself stays until the returned token is passed to removeObserver. Callers must therefore
    // keep the token, as both screens do for their destructors. A notification without items is
    // dropped here, so handlers can count on a non-empty map.
    QPointer<QObject> guard(owner);
    return platform::NotificationCenter::defaultCenter().addObserver(
        NotificationName::signinCredentials, platform::ObserverQueue::posting,
        [guard, handler = std::move(handler)](const platform::UserInfo& userInfo) {
            if (guard && !userInfo.empty()) handler(userInfo);
        });
}

} // namespace

// The colour is read back through selectedBorderColor() so that the layer gets the softened red
// and not the pure one passed in. Clearing canRemoveFocus is what holds the ring. The message
// waits for the end of the shake, by which time the screen may have been replaced, hence the
// QPointer and the copy of the text.
void markField(FieldBox& field, const QString& message) {
    QColor red(Qt::red);
    field.setSelectedBorderColor(red); // stored at 40 % opacity
    field.selectableLayer().borderColor = field.selectedBorderColor();
    field.animateSelectedBorder();
    field.canRemoveFocus = false;
    field.animateSelectedBorder();
    QPointer<FieldBox> target(&field);
    shake(field, 600, [target, message] {
        if (target) target->showError(message);
    });
}

// --- Settings panel

SettingsView::SettingsView(bool isFromSettings, QWidget* parent) : QWidget(parent), menu_(isFromSettings) {
    setObjectName(QStringLiteral("SettingsView"));
    // The effect belongs to the panel once it is set. Its opacity of 0.16 becomes an alpha of 41
    // out of 255.
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(6);
    shadow->setOffset(0, 0);
    shadow->setColor(QColor(0, 0, 0, qRound(0.16 * 255)));
    setGraphicsEffect(shadow);

    closeButton_ = platform::makeView<ImageButton>(this);
    closeButton_->buttonType = ImageButton::ButtonType::imageOnly;
    closeButton_->setImage(platform::namedImage("close"));
    closeButton_->setBackgroundColor(Qt::transparent);
    closeButton_->setGeometry(16, 16, 15, 15);
    closeButton_->setPreferredCursor(QCursor(Qt::PointingHandCursor));
    // closeButtonTapped is looked up at the click and not at construction, so the owner can set it
    // after the panel is built. Without one, the click is still tracked but nothing closes.
    connect(closeButton_, &BaseNSControl::clicked, this, [this] {
        EventTracker::track(Events::settingsCloseIconClicked);
        if (closeButtonTapped) closeButtonTapped();
    });

    // A button is made for all eight items, shown or not, because button(item) uses the enum value
    // as an index into buttons_. Leaving out the hidden ones would shift the indices of those
    // after them.
    int y = 52;
    for (int i = 0; i < 8; ++i) {
        const auto item = static_cast<SettingsItem>(i);
        auto* button = makeLinkButton(this, SettingsMenu::title(item), systemFont(12), NSColor::fromHex(0x333333));
        button->setTextPosition(platform::NSTextAlignment::left);
        button->setObjectName(SettingsMenu::title(item));
        connect(button, &BaseNSControl::clicked, this, [this, item] { menu_.handleMenuItem(item); });
        buttons_.push_back(button);
    }
    // Visible items are stacked without gaps in the order the menu gives them: the first at y 52,
    // the second at 86, the third at 120.
    for (auto item : menu_.visibleItems()) {
        button(item)->setGeometry(24, y, 170, 20);
        y += 34;
    }
    // An item that was not placed above still has the y of 0 every new child widget starts with,
    // while placed ones begin at 52. That difference is the test for hiding, so the first row must
    // never be moved to y 0.
    for (auto* b : buttons_) {
        if (b->geometry().isEmpty() || b->y() == 0) b->hide();
    }
}

// Accepting the release stops Qt from passing it on to the screen beneath the panel.
void SettingsView::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }

void SettingsView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Rounded on the right-hand corners only.
    QPainterPath path;
    const QRectF r = rect();
    const qreal radius = 10;
    // Runs clockwise from the top left. Each rounded corner is a quadratic curve whose control
    // point is the sharp corner itself, starting and ending 10 pixels away from it.
    path.moveTo(r.topLeft());
    path.lineTo(r.right() - radius, r.top());
    path.quadTo(r.topRight(), QPointF(r.right(), r.top() + radius));
    path.lineTo(r.right(), r.bottom() - radius);
    path.quadTo(r.bottomRight(), QPointF(r.right() - radius, r.bottom()));
    path.lineTo(r.bottomLeft());
    path.closeSubpath();
    painter.fillPath(path, Qt::white);
}

// --- Sign-in screen

SigninViewController::SigninViewController(QWidget* parent, SigninHooks hooks)
    : QWidget(parent), hooks_(hooks), model_(std::move(hooks)) {
    // hooks_ is declared before model_, so it is copied before the parameter is moved into the
    // model. With the declarations swapped, hooks_ would be copied from a moved-from object.
    setObjectName(QStringLiteral("SigninViewController"));
    resize(width, height);
    paintWhite(*this);

    const QColor textColor = NSColor::fromHex(0x333333);
    auto* title = makeLabel(this, QStringLiteral("Sign in to Orbel Video"), systemFont(20, QFont::DemiBold), textColor,
                            Qt::AlignCenter);
    title->setGeometry(53, 28, 314, 28);

    emailIDLabel_ = makeLabel(this, QStringLiteral("Email"), systemFont(13), textColor);
    emailIDLabel_->setGeometry(53, 72, 314, 16);
    emailTextField_ = makeTextField(this, QStringLiteral("Enter your email"), QRect(53, 92, 314, 34));

    passwordLabel_ = makeLabel(this, QStringLiteral("Password"), emailIDLabel_->font(), textColor);
    passwordLabel_->setGeometry(53, 144, 314, 16);
    passwordTextField_ = platform::makeView<SecureTextField>(this);
    passwordTextField_->placeholderText = QStringLiteral("Enter your password");
    passwordTextField_->setGeometry(53, 164, 314, 34);
    passwordTextField_->awakeFromNib();
    if (auto border = platform::namedColorAsset("textfield_border_color")) {
        passwordTextField_->setUnSelectedBorderColor(*border);
    }
    passwordTextField_->setSelectedBorderColor(Qt::black);
    passwordTextField_->setIsSecure(true);
    // The password box holds two line edits, one masked and one plain, and Return has to log in
    // from whichever is showing.
    for (auto* field : {static_cast<QLineEdit*>(passwordTextField_->textField()),
                        static_cast<QLineEdit*>(passwordTextField_->normalTextField())}) {
        connect(field, &QLineEdit::returnPressed, this, &SigninViewController::loginButtonClicked);
    }
    // Return in the e-mail box moves on to the password. visibleField() picks the line edit that
    // is showing, since focus on the hidden one would leave the user typing nowhere.
    connect(emailTextField_->textField(), &QLineEdit::returnPressed, this,
            [this] { passwordTextField_->visibleField()->setFocus(); });

    loginButton_ = makeGradientButton(this, QStringLiteral("Login"), systemFont(11, QFont::Bold));
    loginButton_->setGeometry(155, 222, 110, 35);
    // The slot is given by name, so the compiler does not check it: renaming loginButtonClicked
    // means changing this string too. The same holds for the other addTarget calls.
    loginButton_->addTarget("loginButtonClicked", this);

    loginActivityIndicator_ = platform::makeView<ActivityIndicator>(this);
    loginActivityIndicator_->setSize(ActivityIndicator::LayoutType::small);
    // QRect::right() is the last pixel inside the rectangle, so 1 is added before the gap of 10:
    // 155 + 110 - 1 + 1 + 10 gives x 275. Half the height difference, 7, centres the indicator on
    // the button at y 229.
    loginActivityIndicator_->setGeometry(loginButton_->geometry().right() + 1 + 10, loginButton_->y() + (35 - 20) / 2,
                                         30, 20);

    forgotPassword_ = makeLinkButton(this, QStringLiteral("Forgot password?"), systemFont(10, QFont::Medium),
                                     NSColor::fromHex(0x6C6E77));
    forgotPassword_->setGeometry(150, 268, 120, 14);
    connect(forgotPassword_, &BaseNSControl::clicked, this, [this] { model_.openForgotPassword(); });

    signInWithSSOButton_ = makeLinkButton(this, QStringLiteral("Sign In With SSO"), systemFont(10), accentOrange, true);
    // Centred at x 169. As with right(), bottom() needs the extra 1: 281 + 1 + 15 puts the link at
    // y 297.
    signInWithSSOButton_->setGeometry((width - 82) / 2, forgotPassword_->geometry().bottom() + 1 + 15, 82, 12);
    signInWithSSOButton_->addTarget("signInWithSSOButtonClicked", this);

    auto* divider =
        makeLabel(this, QStringLiteral("or sign in with"), systemFont(11), NSColor::fromHex(0x6C6E77), Qt::AlignCenter);
    divider->setGeometry(53, 318, 314, 16);

    // Three buttons and two gaps of 12 fill the first row between margins of 15; the second row's
    // two are centred with margins of 82. The calls must follow the order of the Provider enum,
    // because providerButton() uses the enum value as an index into the list they fill.
    const int rowOne = 344, rowTwo = 392, buttonWidth = 122, buttonHeight = 40;
    buildProviderButton(SigninModel::Provider::google, QRect(15, rowOne, buttonWidth, buttonHeight));
    buildProviderButton(SigninModel::Provider::microsoft, QRect(149, rowOne, buttonWidth, buttonHeight));
    buildProviderButton(SigninModel::Provider::salesforce, QRect(283, rowOne, buttonWidth, buttonHeight));
    buildProviderButton(SigninModel::Provider::twitter, QRect(82, rowTwo, buttonWidth, buttonHeight));
    buildProviderButton(SigninModel::Provider::facebook, QRect(216, rowTwo, buttonWidth, buttonHeight));

    signupButton_ =
        makeLinkButton(this, QStringLiteral("Don't have an account? Sign up"), systemFont(10), accentOrange);
    signupButton_->setGeometry(110, 470, 200, 14);
    connect(signupButton_, &BaseNSControl::clicked, this, [this] { model_.openSignup(); });

    moreOptionsButton_ = platform::makeView<ImageButton>(this);
    moreOptionsButton_->buttonType = ImageButton::ButtonType::imageOnly;
    moreOptionsButton_->setImage(platform::namedImage("more_options"));
    moreOptionsButton_->setBackgroundColor(Qt::white);
    moreOptionsButton_->setGeometry(width - 16 - 28, 16, 28, 28);
    {
        auto& layer = NSView::ensureLayer(*moreOptionsButton_);
        layer.cornerRadius = 3;
        layer.borderWidth = 1;
        layer.borderColor = platform::namedColorAsset("textfield_border_color").value_or(Qt::lightGray);
    }
    moreOptionsButton_->addTarget("moreOptionsButtonClicked", this);

    // Over everything while the browser's sign-in is turned into a user.
    socialMediaCover_ = new QWidget(this);
    socialMediaCover_->setObjectName(QStringLiteral("socialMediaActivityIndicator"));
    // A plain QWidget paints its palette's window colour only with auto-fill on. The alpha of 204
    // lets the form show faintly through. As a sibling stacked above the controls, the cover also
    // takes the clicks meant for them.
    socialMediaCover_->setAutoFillBackground(true);
    QPalette cover = socialMediaCover_->palette();
    cover.setColor(QPalette::Window, QColor(255, 255, 255, qRound(0.8 * 255)));
    socialMediaCover_->setPalette(cover);
    // rect() is already the full 420 x 520 because resize() ran at the top of the constructor. The
    // cover is not resized later.
    socialMediaCover_->setGeometry(rect());
    socialMediaActivityIndicator_ = platform::makeView<ActivityIndicator>(socialMediaCover_);
    socialMediaActivityIndicator_->setSize(ActivityIndicator::LayoutType::large);
    socialMediaActivityIndicator_->setGeometry((width - 60) / 2, (height - 40) / 2, 60, 40);
    socialMediaCover_->hide();

    // The two boxes are different classes, so both branches are cast to their common base to give
    // the conditional one type.
    model_.markField = [this](SigninModel::Field field, const std::string& message) {
        FieldBox* box = field == SigninModel::Field::email ? static_cast<FieldBox*>(emailTextField_)
                                                           : static_cast<FieldBox*>(passwordTextField_);
        markField(*box, QString::fromStdString(message));
    };
    // window() is evaluated when the alert is raised, not here: the screen can be built without a
    // parent and only later be put into a window.
    model_.showAlert = [this](const std::string& message) {
        platform::Alert alert;
        alert.style = platform::Alert::Style::critical;
        alert.messageText = QString::fromStdString(message);
        alert.runModal(window());
    };
    model_.busyChanged = [this] { reflectBusy(); };

    // Registered last, when the widgets and model callbacks that handling credentials may use are
    // in place.
    credentialsObserver_ = observeCredentials(this, [this](const auto& items) { handleSigninCredentials(items); });
}

// Removes the observer so that the notification centre does not keep a handler for a screen that
// is gone.
SigninViewController::~SigninViewController() {
    platform::NotificationCenter::defaultCenter().removeObserver(credentialsObserver_);
}

// Builds the button from the model's entry for the provider and appends it to providerButtons_, so
// the order of calls fixes its index. If the logo can't be found, the button gets neither icon nor
// title, only a log entry, but it still opens the provider.
void SigninViewController::buildProviderButton(SigninModel::Provider provider, const QRect& frame) {
    const auto& info = SigninModel::provider(provider);
    auto* button = platform::makeView<SocialMediaButton>(this);
    button->setObjectName(QString::fromUtf8(info.title).trimmed());
    button->setGeometry(frame);
    button->setCornerRadius(4);
    button->setBorderWidth(1);
    button->setBorderColor(platform::namedColorAsset("textfield_border_color").value_or(Qt::lightGray));
    // Only providers with a white title get a coloured background: one blue for Twitter, the other
    // for any other such provider. QColor built from a plain RGB number is opaque, so the values
    // need no alpha part.
    if (info.whiteTitle) {
        NSView::setLayerBackgroundColor(
            *button, provider == SigninModel::Provider::twitter ? QColor(0x1DA1F2) : QColor(0x3B5998));
    }
    // The logo and the title, inset 5 points.
    const QImage image = platform::namedImage(info.imageName);
    if (image.isNull()) {
        platform::log(platform::LogLevel::warning, "sign-in", std::string("Image ") + info.imageName + " not found");
    } else {
        const int inset = 5;
        auto* icon = platform::makeView<platform::ImageView>(button);
        icon->setImage(image);
        icon->setGeometry(inset, (frame.height() - 24) / 2, 24, 24);
        auto* label = makeLabel(button, QString::fromUtf8(info.title), systemFont(14, QFont::DemiBold),
                                info.whiteTitle ? QColor(Qt::white) : QColor(Qt::black));
        // For a button of 122 x 40, the icon sits at x 5, y 8 and the title starts at x 34 with a
        // width of 83. Both children let mouse events through, otherwise a click on the logo or
        // the title would not reach the button.
        const int left = inset + 24 + inset;
        label->setGeometry(left, (frame.height() - 20) / 2 - 1, frame.width() - left - inset, 20);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    connect(button, &Control::clicked, this, [this, provider] { model_.openProvider(provider); });
    providerButtons_.push_back(button);
}

// Puts the cursor in the e-mail box every time the screen is shown, not just the first time.
void SigninViewController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    emailTextField_->textField()->setFocus();
}

// Reached from the Login button and from Return in either password line edit. While the password
// is revealed, the typing is in the plain line edit, so it is first copied to the masked one,
// which is the one read below. Neither text is checked or trimmed here; that is left to the model.
void SigninViewController::loginButtonClicked() {
    // The text the user sees is the one used, whether the password is revealed or not.
    if (!passwordTextField_->isSecure()) {
        passwordTextField_->textField()->setText(passwordTextField_->normalTextField()->text());
    }
    model_.login(emailTextField_->textField()->text().toStdString(),
                 passwordTextField_->textField()->text().toStdString());
}

// Redraws from the model's present state, so it can be called at any time and any number of times.
// The two states are independent: signing in disables the button and runs the small indicator
// beside it, while fetching the user covers the whole screen.
void SigninViewController::reflectBusy() {
    loginButton_->setIsEnabled(!model_.isSigningIn());
    if (model_.isSigningIn()) {
        loginActivityIndicator_->startAnimating();
    } else {
        loginActivityIndicator_->stopAnimating();
    }
    socialMediaCover_->setVisible(model_.isFetchingUser());
    // The settings panel is created after the cover and would otherwise be stacked on top of it.
    socialMediaCover_->raise();
    if (model_.isFetchingUser()) {
        socialMediaActivityIndicator_->startAnimating();
    } else {
        socialMediaActivityIndicator_->stopAnimating();
    }
}

// Public so that the single-sign-on screen can pass on the items it received to a sign-in screen
// it has just made.
void SigninViewController::handleSigninCredentials(const std::map<std::string, std::string>& items) {
    model_.handleSigninCredentials(items);
}

void SigninViewController::signInWithSSOButtonClicked() {
    EventTracker::track(Events::signInWithSSOClicked);
    // The new screen has no parent, so replaceContent has to take it over. It is created only when
    // the hook is set, and nothing here touches this screen after the call.
    if (hooks_.replaceContent) hooks_.replaceContent(this, new SSOViewController(nullptr, hooks_));
}

// Opens the panel if it is closed and closes it if it is open; the panel's close icon comes here
// as well. The panel is built at the first click and then kept. It is first placed without
// animation at the position from before the toggle, so that the second placement has a starting
// point to slide from.
void SigninViewController::moreOptionsButtonClicked() {
    if (!settingsView_) {
        settingsView_ = new SettingsView(false, this);
        settingsView_->closeButtonTapped = [guard = QPointer<SigninViewController>(this)] {
            if (guard) guard->moreOptionsButtonClicked();
        };
        placeSettingsView(false);
        // A child added to a parent that is already visible stays hidden until it is shown
        // explicitly.
        settingsView_->show();
    }
    model_.toggleSettingsPanel();
    placeSettingsView(true);
}

// The model's constant is the offset of the panel's left edge from the screen's right edge. At 0
// the panel starts at x 420, just out of view; at minus its own width it is fully inside.
void SigninViewController::placeSettingsView(bool animated) {
    const int panelWidth = qRound(SigninModel::settingsPanelWidth);
    const QRect target(qRound(width + model_.settingsConstant()), 0, panelWidth, height);
    NSView::slideView(*settingsView_, target, animated, settingsAnimation_);
}

// --- Single sign-on screen

SSOViewController::SSOViewController(QWidget* parent, SigninHooks hooks)
    : QWidget(parent), hooks_(hooks), model_(std::move(hooks)) {
    // resize() can come before contentView_ exists, although resizeEvent() uses it, because Qt
    // holds back the resize event of a hidden widget until it is shown.
    setObjectName(QStringLiteral("SSOViewController"));
    resize(400, 480);
    paintWhite(*this);

    contentView_ = new QWidget(this);
    constexpr int contentWidth = 400;
    auto centreX = [](int w) { return (contentWidth - w) / 2; };
    // `y` is the running top edge: each step adds an element's height and the gap below it, giving
    // 52 for the heading, 94 for the label, 120 for the field, 174 for the button and 219 for the
    // back link. The content ends up 238 high, so a new element only needs its own step here.
    int y = 5;
    auto* imageView = platform::makeView<platform::ImageView>(contentView_);
    imageView->setImage(platform::namedImage("Image 2"));
    imageView->setGeometry(centreX(132), y, 132, 37);
    y += 37 + 10;
    auto* heading = makeLabel(contentView_, QStringLiteral("Sign in with your SSO account"),
                              systemFont(16, QFont::Medium), NSColor::fromHex(0x333333), Qt::AlignCenter);
    // Wider than the design's 235 x 19: the Linux sans-serif fonts set the heading wider.
    heading->setGeometry(centreX(320), y, 320, 22);
    y += 22 + 20;
    auto* label = makeLabel(contentView_, QStringLiteral("Domain name"), systemFont(13), NSColor::fromHex(0x333333));
    label->setGeometry(centreX(314), y, 314, 16);
    y += 16 + 10;
    domainNameText_ =
        makeTextField(contentView_, QStringLiteral("Enter the Domain Name"), QRect(centreX(314), y, 314, 34));
    connect(domainNameText_->textField(), &QLineEdit::returnPressed, this, &SSOViewController::signInClicked);
    y += 34 + 20;
    logInButton_ = makeGradientButton(contentView_, QStringLiteral("Login"), systemFont(12, QFont::Bold));
    logInButton_->setGeometry(centreX(110), y, 110, 35);
    logInButton_->addTarget("signInClicked", this);
    y += 35 + 10;
    backButton_ = platform::makeView<Button>(contentView_);
    backButton_->setBackgroundColor(Qt::transparent);
    backButton_->setCanAllowAlphaAnimation(false);
    backButton_->setPreferredCursor(QCursor(Qt::PointingHandCursor));
    backButton_->setGeometry(centreX(backButtonSize.width()), y, backButtonSize.width(), backButtonSize.height());
    backButton_->setText(QString());
    {
        // The button takes a single text colour, so the two-coloured link is a rich-text label
        // laid over it. The label ignores the mouse to let clicks reach the button. QColor::name()
        // gives the #rrggbb form the markup needs, without alpha.
        const QColor secondary = platform::namedColorAsset("secondary_text_color").value_or(Qt::gray);
        auto* title = makeLabel(backButton_,
                                QStringLiteral("<span style=\"color:%1\">Go back to </span>"
                                               "<span style=\"color:%2\">Sign in</span>")
                                    .arg(secondary.name(), accentOrange.name()),
                                systemFont(11), secondary, Qt::AlignCenter);
        title->setTextFormat(Qt::RichText);
        title->setGeometry(QRect(QPoint(), backButtonSize));
        title->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    backButton_->addTarget("backClicked", this);
    y += backButtonSize.height() + 5;
    contentView_->resize(contentWidth, y);

    model_.markField = [this](const std::string& message) {
        markField(*domainNameText_, QString::fromStdString(message));
    };
    // A browser sign-in that ends while this screen shows is finished by a fresh sign-in screen.
    credentialsObserver_ = observeCredentials(this, [this](const auto& items) {
        // The swap comes before the hand-over, so that progress and alerts appear on a screen that
        // is already in place. After replaceContent only the new screen and the notification's
        // items are used, none of this screen's members.
        auto* signin = new SigninViewController(nullptr, hooks_);
        if (hooks_.replaceContent) hooks_.replaceContent(this, signin);
        signin->handleSigninCredentials(items);
    });
}

SSOViewController::~SSOViewController() {
    platform::NotificationCenter::defaultCenter().removeObserver(credentialsObserver_);
}

// Keeps the fixed-size content centred: at 400 x 480 it sits at x 0, y 121. In a smaller space the
// offsets turn negative and both sides are cut off alike.
void SSOViewController::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    contentView_->move((this->width() - contentView_->width()) / 2, (this->height() - contentView_->height()) / 2);
}

void SSOViewController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    domainNameText_->textField()->setFocus();
}

void SSOViewController::signInClicked() { model_.signIn(domainNameText_->textField()->text().toStdString()); }

// Goes back to a newly built sign-in screen, so an e-mail or password typed earlier is not kept.
void SSOViewController::backClicked() {
    EventTracker::track(Events::backToSignInClicked);
    if (hooks_.replaceContent) hooks_.replaceContent(this, new SigninViewController(nullptr, hooks_));
}

// --- About

AboutViewController::AboutViewController(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("AboutViewController"));
    resize(300, 180);
    paintWhite(*this);
    auto* logo = platform::makeView<platform::ImageView>(this);
    logo->setImage(platform::namedImage("Image 2"));
    logo->setGeometry((300 - 132) / 2, 36, 132, 37);
    auto* name = makeLabel(this, QStringLiteral("Orbel Video"), systemFont(16, QFont::DemiBold),
                           NSColor::fromHex(0x333333), Qt::AlignCenter);
    name->setGeometry(0, 86, 300, 22);
    versionLabel_ =
        makeLabel(this, QStringLiteral("Version"), systemFont(12), NSColor::fromHex(0x6C6E77), Qt::AlignCenter);
    versionLabel_->setObjectName(QStringLiteral("versionLabel"));
    versionLabel_->setGeometry(0, 114, 300, 18);
    // Without a known version the label keeps the bare word it was created with.
    if (auto text = runningVersionText()) versionLabel_->setText(QString::fromStdString(*text));
}

// A version set on the application object wins over the compiled-in one. aboutVersionText() then
// decides whether there is anything to show, and an empty optional is passed on unchanged.
std::optional<std::string> AboutViewController::runningVersionText() {
    std::string version = QCoreApplication::applicationVersion().toStdString();
    if (version.empty()) version = OV_APP_VERSION;
    return aboutVersionText(version, OV_APP_BUILD);
}

// The window has no parent, so it belongs to the caller. The size is fixed to the 300 x 180 set by
// the constructor. Closing only hides it, since delete-on-close is not set.
QWidget* makeAboutWindow() {
    auto* window = new AboutViewController;
    window->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    window->setWindowTitle(QStringLiteral("About"));
    window->setFixedSize(window->size());
    return window;
}

} // namespace ov
