// The screen saver's display on Windows (backend::saverscreen): one topmost window over every
// monitor with a 4:3 picture on each (fullscreen), or a child window over the whole client area
// of the window Windows names for the preview (root, rootwindow). Frames are scaled into a DIB
// section, only their changed rectangles, and only those are copied to the window. Whatever ends
// a screen saver (a key, a click, the mouse moved, the window closed, the session ending, the
// preview's host gone) is a request to quit. Instead of frames it can show one line of text on
// black.
#pragma once

namespace winvideo {

// Shows line, wrapped to the window and centred on black, in place of the frames, while the
// display is open.
void showline(const char* line);

}  // namespace winvideo
