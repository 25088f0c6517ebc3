#pragma once

namespace ov {

// Lets the template merge screen open the media library picker (imports and virtual backgrounds)
// and hands the picks back to it.
void registerTemplatePickers();

} // namespace ov
