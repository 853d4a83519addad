// The music of a loaded game starts again with the first frame after the
// load.
#pragma once

namespace GameRuntime {

// Takes the BGM and BGS entries of the live system state as the music to
// play, marks both fields as not yet playing (-100) and plays them with a
// fade-in of 20 frames. Music that was started by file name (entry -3 or a
// named slot) is entered again into the first named slot of its kind, and
// the kind's next name takes the slot after it; without a stored file name
// it stays off. The sound effects that were waiting to start at the save
// are queued again with the delays they had left.
void ResumeSavedMusic();

}  // namespace GameRuntime
