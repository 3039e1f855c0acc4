#pragma once

// Whether a label of the real program shows a text, read from the screen: the text is drawn in
// this process as the program draws it (the same typefaces, look-and-feel and scale) and its ink
// is compared with the screen's. This process needs a JUCE GUI of its own on an X server of its
// own with the program's fonts installed (see installUiFonts).
#include "support/X11Inspector.h"
#include "ui/Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>

namespace vantrel::program_test
{
/** How a label draws its text. */
struct LabelLook
{
    float fontHeight = 11.0f;
    juce::Justification justification = juce::Justification::centredLeft;
};

/** Whether the label whose top-left corner is at `onScreen`, `size` view units large at `scale`,
    shows `text`: bright ink (on the program's dark view) that lies within a pixel of the drawn
    text's ink, both ways, with the drawing moved by up to 3 px (rounding may put the program's
    text a pixel or two away). `beginning`: the label shows `text` followed by more, and the
    screen's ink is compared only as far as the drawn text reaches. */
inline bool labelShows (platform::X11Inspector& screen, juce::Point<int> onScreen, juce::Point<int> size, float scale,
                        const juce::String& text, LabelLook look = {}, bool beginning = false)
{
    Theme theme;
    juce::Label label;
    label.setLookAndFeel (&theme);
    label.setFont (juce::Font (look.fontHeight));
    label.setColour (juce::Label::textColourId, juce::Colours::white);
    label.setJustificationType (look.justification);
    label.setText (text, juce::dontSendNotification);
    label.setBounds (0, 0, size.x, size.y);
    const auto drawn = label.createComponentSnapshot (label.getLocalBounds(), true, scale);
    label.setLookAndFeel (nullptr);

    const int w = drawn.getWidth(), h = drawn.getHeight(), margin = 3;
    const int cw = w + 2 * margin, ch = h + 2 * margin;
    const auto pixels = screen.capture (onScreen.x - margin, onScreen.y - margin, cw, ch);
    if (pixels.size() != (size_t) (cw * ch))
        return false;
    const auto drawnInk = [&] (int x, int y) { return drawn.getPixelAt (x, y).getAlpha() > 110; };
    int reach = w;
    if (beginning)
    {
        reach = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                reach = drawnInk (x, y) ? std::max (reach, x + 2) : reach;
    }
    const auto shownInk = [&] (int x, int y) {
        if (x >= reach)
            return false;
        const auto v = pixels[(size_t) ((y + margin) * cw + x + margin)];
        return std::max ({ (v >> 16) & 0xffu, (v >> 8) & 0xffu, v & 0xffu }) > 90u;
    };
    // The share of one's ink that has the other's ink within a pixel, with the drawing moved by
    // (dx, dy).
    const auto share = [&] (auto from, auto in, bool fromShown, int dx, int dy) {
        int ink = 0, near = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                const int fx = fromShown ? x + dx : x, fy = fromShown ? y + dy : y;
                if (fx < -margin || fy < -margin || fx >= w + margin || fy >= h + margin || ! from (fx, fy))
                    continue;
                ++ink;
                bool found = false;
                for (int ny = -1; ny <= 1 && ! found; ++ny)
                    for (int nx = -1; nx <= 1 && ! found; ++nx)
                    {
                        const int ix = (fromShown ? x : x + dx) + nx, iy = (fromShown ? y : y + dy) + ny;
                        found = fromShown ? juce::isPositiveAndBelow (x + nx, w) && juce::isPositiveAndBelow (y + ny, h) && in (x + nx, y + ny)
                                          : ix >= -margin && iy >= -margin && ix < w + margin && iy < h + margin && in (ix, iy);
                    }
                near += found ? 1 : 0;
            }
        return ink > 20 ? (double) near / ink : 0.0;
    };
    for (int dy = -margin; dy <= margin; ++dy)
        for (int dx = -margin; dx <= margin; ++dx)
            if (share (drawnInk, shownInk, false, dx, dy) >= 0.9 && share (shownInk, drawnInk, true, dx, dy) >= 0.9)
                return true;
    return false;
}
} // namespace vantrel::program_test
