#pragma once

namespace ov {

// Makes the track picker and the volume sheet the screens the template flow opens (the genre
// picker's track picker, the merge screen's volume sheet; see templates/MusicPickers.h). Run once
// at start-up.
void registerMusicPickers();

} // namespace ov
