// Reads an animated GIF back into whole pictures, one after each image, with its delays:
// the tests' view of what a recording shows.
#pragma once

#include <gif_lib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace gifread {

using frame = std::vector<uint8_t>;

struct readback {
    bool ok = false;
    int width = 0, height = 0;  // the GIF's screen
    int aspect = -1;            // its pixel aspect byte: 0 for none, else (byte + 15) / 64 wide to tall
    std::vector<frame> canvases;  // the full picture after each image
    std::vector<int> delays;      // hundredths of a second
    std::vector<uint8_t> colours; // the global colour map
    std::vector<std::vector<uint8_t>> imagecolours;  // each image's colours: its own map, or the global one
    bool loops = false;
};

inline readback readgif(const std::string& path) {
    readback out;
    int code = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &code);
    if (!gif)
        return out;
    if (DGifSlurp(gif) != GIF_OK || gif->SWidth < 1 || gif->SHeight < 1 || !gif->SColorMap) {
        DGifCloseFile(gif, &code);
        return out;
    }
    const int width = gif->SWidth;
    out.width = width;
    out.height = gif->SHeight;
    out.aspect = gif->AspectByte;
    for (int i = 0; i < gif->SColorMap->ColorCount; ++i) {
        const GifColorType& c = gif->SColorMap->Colors[i];
        out.colours.insert(out.colours.end(), {c.Red, c.Green, c.Blue});
    }
    frame canvas(static_cast<size_t>(width) * static_cast<size_t>(out.height), 0);
    for (int n = 0; n < gif->ImageCount; ++n) {
        const SavedImage& img = gif->SavedImages[n];
        const GifImageDesc& d = img.ImageDesc;
        if (d.Left < 0 || d.Top < 0 || d.Left + d.Width > width || d.Top + d.Height > out.height) {
            DGifCloseFile(gif, &code);
            return readback();
        }
        if (d.ColorMap) {
            std::vector<uint8_t> own;
            for (int i = 0; i < d.ColorMap->ColorCount; ++i) {
                const GifColorType& c = d.ColorMap->Colors[i];
                own.insert(own.end(), {c.Red, c.Green, c.Blue});
            }
            out.imagecolours.push_back(own);
        } else {
            out.imagecolours.push_back(out.colours);
        }
        GraphicsControlBlock gcb;
        bool control = DGifSavedExtensionToGCB(gif, n, &gcb) == GIF_OK;
        int transparent = control ? gcb.TransparentColor : NO_TRANSPARENT_COLOR;
        for (int y = 0; y < d.Height; ++y)
            for (int x = 0; x < d.Width; ++x) {
                int v = img.RasterBits[y * d.Width + x];
                if (v != transparent)
                    canvas[static_cast<size_t>(d.Top + y) * static_cast<size_t>(width) + static_cast<size_t>(d.Left + x)] =
                        static_cast<uint8_t>(v);
            }
        out.canvases.push_back(canvas);
        out.delays.push_back(control ? gcb.DelayTime : -1);
        for (int e = 0; e < img.ExtensionBlockCount; ++e)
            if (img.ExtensionBlocks[e].Function == APPLICATION_EXT_FUNC_CODE &&
                img.ExtensionBlocks[e].ByteCount >= 11 &&
                std::memcmp(img.ExtensionBlocks[e].Bytes, "NETSCAPE2.0", 11) == 0)
                out.loops = true;
    }
    for (int e = 0; e < gif->ExtensionBlockCount; ++e)
        if (gif->ExtensionBlocks[e].Function == APPLICATION_EXT_FUNC_CODE &&
            gif->ExtensionBlocks[e].ByteCount >= 11 &&
            std::memcmp(gif->ExtensionBlocks[e].Bytes, "NETSCAPE2.0", 11) == 0)
            out.loops = true;
    out.ok = true;
    DGifCloseFile(gif, &code);
    return out;
}

}  // namespace gifread
