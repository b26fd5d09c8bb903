#include "platform/win32/wintext.h"

namespace {

// The text's own font at a height in pixels; null when Windows has none to give.
HFONT textfont(int px) {
    return CreateFontA(-px, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, "Tahoma");
}

// The shown line broken into lines: where each begins and how long it is.
struct textlines {
    static constexpr int most = 64;
    int start[most], length[most];
    int count = 0;
};

// Breaks text at its spaces into lines no wider than width in dc's font, as many words on each as
// fit; a word wider than that stands alone. False when a word is wider, or there are more lines
// than room for. Done here rather than by DrawText, which Wine also breaks inside an address.
bool breaklines(HDC dc, const char* text, int width, textlines& out) {
    out.count = 0;
    bool fits = true;
    for (const char* p = text;;) {
        while (*p == ' ')
            ++p;
        if (!*p)
            return fits;
        if (out.count == textlines::most)
            return false;
        const char* end = nullptr;
        for (const char* next = p; *next;) {
            const char* word = next;
            while (*word == ' ')
                ++word;
            const char* wordend = word;
            while (*wordend && *wordend != ' ')
                ++wordend;
            if (wordend == word)
                break;
            SIZE size = {};
            const bool wide =
                !GetTextExtentPoint32A(dc, p, static_cast<int>(wordend - p), &size) || size.cx > width;
            if (wide && end)
                break;
            fits = fits && !wide;
            end = next = wordend;
            if (wide)
                break;
        }
        out.start[out.count] = static_cast<int>(p - text);
        out.length[out.count] = static_cast<int>(end - p);
        ++out.count;
        p = end;
    }
}

}  // namespace

void painttext(HDC dc, const char* line, int w, int h) {
    RECT all = {0, 0, w, h};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(200, 200, 200));
    const int margin = w / 32 > 2 ? w / 32 : 2;
    const int width = w - 2 * margin, height = h - 2 * margin;
    textlines lines;
    int lineheight = 0;
    HGDIOBJ oldfont = nullptr;
    HFONT font = nullptr;
    for (int px = h / 40 > 16 ? h / 40 : 16; px >= 6; --px) {
        HFONT next = textfont(px);
        if (!next)
            break;
        const HGDIOBJ was = SelectObject(dc, next);
        oldfont = oldfont ? oldfont : was;
        if (font)
            DeleteObject(font);
        font = next;
        TEXTMETRICA metrics = {};
        GetTextMetricsA(dc, &metrics);
        lineheight = metrics.tmHeight;
        if (breaklines(dc, line, width, lines) && lines.count * lineheight <= height)
            break;
    }
    const int spare = height - lines.count * lineheight;
    SetTextAlign(dc, TA_CENTER | TA_TOP);
    for (int i = 0; i < lines.count; ++i)
        TextOutA(dc, w / 2, margin + (spare > 0 ? spare / 2 : 0) + i * lineheight, line + lines.start[i],
                 lines.length[i]);
    if (oldfont)
        SelectObject(dc, oldfont);
    if (font)
        DeleteObject(font);
}

