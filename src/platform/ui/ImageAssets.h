#pragma once

#include <QImage>

#include <string>

namespace ov::platform {

// The application's named images (what an asset catalog holds on other systems): small SVG
// drawings under resources/images, rendered at twice their size in points for sharp edges
// (device pixel ratio 2). A name's spaces are underscores in the file name. Unknown names
// give a null image.
QImage namedImage(const std::string& name);

} // namespace ov::platform
