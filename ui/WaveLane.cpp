/*
 * Draws one playback lane: a waveform scrolling past a centre line, an overlay with the lane's
 * name, row number, title and file, a time readout and, except on READY, a stop button. setStatus
 * takes each new status: it re-anchors the clock used to run ahead of the last position, marks the
 * overlay for rebuilding and repaints what changed. It also starts a 60 Hz timer, whose callback
 * repaints only the waveform strip, and only when the painted image would land somewhere else. The
 * waveform and the overlay are both cached in images at the screen's pixel scale and rebuilt only
 * when their inputs change. Dragging across the MAIN lane's waveform area reports time steps
 * through onScrub.
 */
#include "ui/WaveLane.h"

#include "session/UiText.h"
#include "ui/Fonts.h"
#include "ui/ShownText.h"
#include "ui/Theme.h"

#include <algorithm>
#include <cmath>

namespace vantrel
{
namespace
{
// The waveform box runs from here to the lane's width minus waveRightMargin: a 1000 px lane gives
// x 161 to 610, 449 px wide.
constexpr int waveLeft = 161;           // the waveform area's left edge
constexpr int waveRightMargin = 390;    // from the lane's right edge
constexpr double flashMs = 180.0;       // the drop-in after a GO
constexpr double flashRepaintMs = 200.0;
constexpr double maxExtrapolation = 0.08;   // seconds the lane runs ahead of its last status

juce::Font uiFont (float height, int style = juce::Font::plain)
{
    return { uiSansName(), height, style };
}

const char* laneName (int kind)
{
    return kind == 0 ? "OUTGOING" : kind == 1 ? "MAIN" : "READY";
}

// Zero for lanes narrower than 551 px, which leaves the box empty so painting and scrubbing skip
// it.
int waveWidth (int laneWidth) { return std::max (laneWidth - waveLeft - waveRightMargin, 0); }

bool hasPeaks (const LoadedMedia* media)
{
    if (media == nullptr || media->peaks == nullptr)
        return false;
    const auto& p = *media->peaks;
    // Peaks are stored interleaved by channel, so channels × peakCount values are needed; the
    // product is taken in 64 bits so it cannot overflow int.
    const auto values = (std::uint64_t) std::max (p.channels, 0) * p.peakCount;
    return p.peakCount >= 1 && p.channels > 0 && p.framesPerPeak > 0 && p.sampleRate > 0.0
        && std::isfinite (p.sampleRate) && p.minima.size() >= values && p.maxima.size() >= values;
}
/** Where an overlay image (ARGB) drawn at `scale` has pixels that are not transparent, in the lane's
    coordinates: everything left of `left`, and right of it the bounds of the upper and of the
    lower half's pixels, each with a margin of 2 px (more than the resampling's reach). */
juce::RectangleList<int> contentOf (const juce::Image& image, float scale, int left)
{
    juce::RectangleList<int> content;
    const auto height = image.getHeight();
    // The label and row-number boxes left of `left` are taken whole, without scanning, at the
    // height converted back from image pixels to lane pixels.
    content.add (0, 0, left, juce::roundToInt (std::ceil ((float) height / scale)));
    // `left` in image pixels, clamped into the image so the scan below stays inside it.
    const int firstColumn = std::min (std::max ((int) std::floor ((float) left * scale), 0), image.getWidth());
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    // The title sits in the upper half and the file line in the lower, so each gets its own tight
    // box and the transparent middle of the waveform area stays out.
    for (const auto band : { juce::Range<int> (0, height / 2), juce::Range<int> (height / 2, height) })
    {
        int minX = image.getWidth(), maxX = -1, minY = height, maxY = -1;
        for (int y = band.getStart(); y < band.getEnd(); ++y)
            for (int x = firstColumn; x < image.getWidth(); ++x)
                if (reinterpret_cast<const juce::PixelARGB*> (pixels.getPixelPointer (x, y))->getAlpha() != 0)
                {
                    minX = std::min (minX, x);
                    maxX = std::max (maxX, x);
                    minY = std::min (minY, y);
                    maxY = std::max (maxY, y);
                }
        // maxX stays -1 when the band has no visible pixel; then nothing is added for it.
        if (maxX >= 0)
            content.add (juce::Rectangle<float> ((float) minX, (float) minY, (float) (maxX + 1 - minX), (float) (maxY + 1 - minY))
                             .transformedBy (juce::AffineTransform::scale (1.0f / scale))
                             .getSmallestIntegerContainer()
                             .expanded (2));
    }
    return content;
}
} // namespace

juce::String formatClock (double seconds, bool hundredths)
{
    if (! std::isfinite (seconds))
        return hundredths ? "--:--.--" : "--:--";
    // Whole hundredths, clamped to at least 0; the tiny epsilon lets a value like 1.23 that is
    // stored as 1.2299999 floor to 123. Example: 75.456 s gives c = 7545, minutes 1, secs 15,
    // shown as "01:15.45".
    const auto c = (std::int64_t) std::floor (juce::jlimit (0.0, 315360000.0, seconds) * 100.0 + 0.0000001);
    const auto minutes = c / 6000;
    const auto secs = c / 100 - 60 * minutes;
    auto text = juce::String (minutes).paddedLeft ('0', 2) + ":" + juce::String (secs).paddedLeft ('0', 2);
    if (hundredths)
        text << "." << juce::String (c % 100).paddedLeft ('0', 2);
    return text;
}

// ---- time readout -----------------------------------------------------------------------------

WaveTime::WaveTime()
{
    setComponentID ("wave-time");
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void WaveTime::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();
    g.setColour (themeColour (*this, fieldColourId));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 4.0f);

    // Two equal cells with an 8 px gap: at w = 294 they are x 4 to 143 and 151 to 290.
    const int first = (w - 16) / 2;
    const juce::Rectangle<int> cells[] { { 4, 0, first, h }, { 4 + first + 8, 0, w - 8 - first - 8, h } };
    const char* labels[] { "TIME", "REMAIN" };
    const double values[] { elapsed, remain };
    const auto none = detailed ? "--:--.--" : "--:--";
    const auto labelColour = themeColour (*this, dimTextColourId), figureColour = themeColour (*this, textColourId);
    for (int i = 0; i < 2; ++i)
    {
        auto cell = cells[i];
        g.setFont (uiFont (9.0f));
        g.setColour (labelColour);
        g.drawText (labels[i], cell.removeFromLeft (std::min (cell.getWidth(), 40)), juce::Justification::centredLeft, false);

        const auto text = hasLength ? formatClock (values[i], detailed) : juce::String (none);
        auto font = uiFont (large ? 23.0f : 21.0f, juce::Font::bold);
        const auto textWidth = font.getStringWidthFloat (text);
        const auto area = (float) cell.getWidth();
        // A figure too wide for its cell shrinks in proportion: 150 px of text in a 99 px cell
        // gets 97/150 of its height.
        if (textWidth > area - 2.0f)
            font.setHeight (font.getHeight() * std::max (area - 2.0f, 1.0f) / textWidth);
        g.setFont (font);
        g.setColour (figureColour);
        g.drawText (text, cell, juce::Justification::centredRight, false);
    }
}

void WaveTime::mouseDown (const juce::MouseEvent& e)
{
    // Only the left button triggers the callback, and only when one is set.
    if (e.mods.isLeftButtonDown() && onClick)
        onClick();
}

// ---- lane -------------------------------------------------------------------------------------

WaveLaneView::WaveLaneView (int k)
    : kind (k), clock ([] { return juce::Time::getMillisecondCounterHiRes(); }),
      laneColour (themeColour (*this, goColourId))
{
    // OUTGOING shows smaller figures; MAIN and READY show the large ones.
    time.large = kind != 0;
    addAndMakeVisible (time);
    // READY gets no stop button, so its stopButton keeps no bounds that are ever seen.
    if (kind != 2)
    {
        stopButton.setButtonText (translate ("■ STOP"));
        stopButton.setComponentID ("stop-lane");
        paletteParts.bind (stopButton, juce::TextButton::textColourOffId, alertColourId);
        paletteParts.apply (*this);
        stopButton.setWantsKeyboardFocus (false);
        addAndMakeVisible (stopButton);
    }
    updateTime();
}

void WaveLaneView::setStatus (WaveLaneInfo info, bool markChange)
{
    const auto now = clock();
    const bool sameRow = info.rowId == status.rowId;
    // The anchor moves only when the reported position or play state changes. A repeated status
    // with the same position keeps the old anchor, so currentTime keeps running ahead of it, up to
    // maxExtrapolation.
    if (info.position != status.position || ! sameRow || info.active != status.active || info.paused != status.paused)
        anchorTimeMs = now;
    const bool overlayChanged = ! sameRow || info.title != status.title || info.rowNumber != status.rowNumber
                             || info.active != status.active || info.media != status.media;
    // Or-ed in, so an overlay marked dirty by a theme change stays dirty until paintOverlay
    // rebuilds it.
    overlayDirty = overlayDirty || overlayChanged;
    if (markChange)
    {
        // Zero means no flash, so the stamp is at least 1. It is kept as the low 32 bits of the
        // millisecond counter, and flashing compares against it with wrapping arithmetic.
        changeTimeMs = std::max<std::uint32_t> ((std::uint32_t) now, 1);
        flashToClear = true;
    }

    // What the timer does not repaint is repainted here: the whole lane when its look changed, the
    // waveform when a lane that does not play moved (a seek while paused, a new cue point).
    const bool lookChanged = overlayChanged || markChange || info.paused != status.paused || info.cued != status.cued
                          || info.preparing != status.preparing;
    const bool moved = info.position != status.position || info.length != status.length;
    status = std::move (info);
    if (lookChanged)
        repaint();
    else if (moved && ! (status.active && ! status.paused))
        repaint (waveformStrip());
    updateTime();
    // The frame timer runs only while it has frames to paint: while the lane plays or flashes.
    if (needsFrames() && ! isTimerRunning() && ! framesFromView)
        startTimerHz (60);
}

void WaveLaneView::updateTime()
{
    const auto length = status.length;
    time.hasLength = length > 0.0;
    // Without a length, elapsed is shown as 0. Otherwise elapsed is clamped to [0, length] and
    // remain is never negative.
    time.elapsed = time.hasLength ? juce::jlimit (0.0, length, status.position) : 0.0;
    time.remain = std::max (length - status.position, 0.0);

    // Repainted only when what it shows changes: whole seconds, or hundredths when detailed.
    const double scale = time.detailed ? 100.0 : 1.0;
    // Units are truncated whole seconds (or hundredths): 12.3 to 12.9 s all give 12, so only the
    // step to 13 repaints. The cap keeps the cast inside int64, and a non-finite value maps to -2,
    // which no clamped finite time gives.
    const auto units = [scale] (double v) { return std::isfinite (v) ? (std::int64_t) std::trunc (std::min (v * scale, 1.0e15)) : -2; };
    const auto elapsedUnits = units (time.elapsed), remainUnits = units (time.remain);
    if (elapsedUnits != shownElapsed || remainUnits != shownRemain || time.hasLength != shownHasLength)
    {
        shownElapsed = elapsedUnits;
        shownRemain = remainUnits;
        shownHasLength = time.hasLength;
        time.repaint();
    }
}

void WaveLaneView::setLaneColour (juce::Colour colour)
{
    // The whole lane is repainted because the outline and overlay use this colour. paintOverlay
    // rebuilds its image when its stored colour differs from the new state colour.
    if (colour != laneColour)
    {
        laneColour = colour;
        repaint();
    }
}

void WaveLaneView::setSecondsShown (double seconds)
{
    // Non-finite, zero, negative and unchanged spans are ignored. A new span makes waveImageFits
    // fail, so the next paint rebuilds the image.
    if (std::isfinite (seconds) && seconds > 0.0 && seconds != secondsShown)
    {
        secondsShown = seconds;
        repaint (waveformStrip());
    }
}

void WaveLaneView::setSeekProtected (bool locked) { scrubLocked = locked; }

juce::Rectangle<int> WaveLaneView::waveformStrip() const
{
    // Wider than the waveform box by 8 px on the left and 10 px on the right: for a 1000 px lane
    // it spans x 153 to 620, against the box's 161 to 610.
    return { 153, 0, std::max (getWidth() - 533, 0), getHeight() };
}

void WaveLaneView::resized()
{
    const auto w = getWidth(), h = getHeight();
    time.setBounds (w - 300, 3, 294, h - 6);
    // The stop button ends 8 px left of the readout and sits inside the waveform's right margin.
    stopButton.setBounds (w - 374, (h - 25) / 2, 66, 25);
}

void WaveLaneView::lookAndFeelChanged()
{
    // Theme colours are baked into the overlay image, so a theme change must force its rebuild as
    // well as reapply the palette bindings.
    paletteParts.apply (*this);
    overlayDirty = true;
    repaint();
}

void WaveLaneView::parentHierarchyChanged()
{
    lookAndFeelChanged();
}

void WaveLaneView::colourChanged()
{
    lookAndFeelChanged();
}

juce::Colour WaveLaneView::stateColour() const
{
    // The checks run in order: a cued row takes the full lane colour even while inactive, an
    // inactive one is dimmed, and a paused one is darkened.
    if (status.cued)
        return laneColour;
    if (! status.active)
        return themeColour (*this, dimTextColourId).darker (0.45f);
    return status.paused ? laneColour.darker (0.38f) : laneColour;
}

bool WaveLaneView::flashing (double now, double span) const
{
    // The subtraction runs in unsigned 32 bits, so it stays right across the counter's wrap: a
    // stamp of 4294967290 and a now of 5 are 11 ms apart.
    return changeTimeMs != 0 && (double) (std::uint32_t) ((std::uint32_t) now - changeTimeMs) < span;
}

double WaveLaneView::currentTime (double now) const
{
    // Zero for a lane with no length, so the window then starts at minus half a span.
    if (status.length <= 0.0)
        return 0.0;
    auto t = status.position;
    if (status.active && ! status.paused)
        t += juce::jlimit (0.0, maxExtrapolation, (now - anchorTimeMs) / 1000.0);
    return juce::jlimit (0.0, status.length, t);
}

WaveLaneView::WavePlacement WaveLaneView::placeWaveform (double now) const
{
    WavePlacement p;
    const auto h = getHeight();
    p.box = { waveLeft, 3, waveWidth (getWidth()), std::max (h - 6, 0) };
    const bool flash = flashing (now, flashMs);
    // The drop-in: OUTGOING grows from 57% to full height during a flash, and the other lanes
    // shrink from full height to 78%.
    const float f = kind == 0 ? (flash ? 1.0f : 0.57f) : (flash ? 0.78f : 1.0f);
    p.height = (float) p.box.getHeight() * f;
    p.top = (float) p.box.getY() + ((float) p.box.getHeight() - p.height) / 2.0f;
    p.columns = std::max (p.box.getWidth(), 1);
    p.imageHeight = std::max ((int) std::ceil (p.height), 1);
    // The window is centred on the current time, which is why the centre line marks the playhead.
    p.start = currentTime (now) - secondsShown / 2.0;
    if (flash)
        p.flashOffset = h * std::pow (1.0 - (double) ((std::uint32_t) now - changeTimeMs) / flashMs, 3.0);
    return p;
}

juce::Colour WaveLaneView::waveformColour() const
{
    // READY's waveform takes the lane's colour only once GO can start its row: a row whose audio
    // is being prepared again (its PCM was dropped from the cache, its peaks kept) shows dim.
    if (status.cued && status.preparing)
        return themeColour (*this, dimTextColourId).darker (0.45f).withAlpha (0.9f);
    return stateColour().withAlpha (status.paused ? 0.7f : 0.9f);
}

bool WaveLaneView::waveImageFits (const WavePlacement& p, juce::Colour colour) const
{
    // The image spans three times secondsShown from waveStart. It is reused while the same peaks,
    // size, span and colour are in use and the visible window lies inside it. Built at p.start =
    // 20 s with a 10 s span, it covers 10 to 40 s and fits until p.start passes 30 s.
    return wavePeaks == status.media->peaks && waveColumns == p.columns && waveHeight == p.imageHeight
        && waveSeconds == secondsShown && waveColour == colour && p.start >= waveStart
        && p.start + secondsShown <= waveStart + 3.0 * secondsShown;
}

juce::Point<int> WaveLaneView::waveImageOrigin (const WavePlacement& p) const
{
    // Shifted left by the columns between the image's start and the window's: 10 s into a 10 s
    // span over 449 columns puts the image at 161 − 449 = −288.
    const double x = p.box.getX() - (p.start - waveStart) * p.columns / secondsShown;
    return { (int) std::lround (x), (int) std::lround (p.top + p.flashOffset) };
}

bool WaveLaneView::waveformMoved (double now) const
{
    // Without peaks the area shows a text that a new status repaints; it is repainted as before.
    if (! wavePainted || ! hasPeaks (status.media.get()))
        return true;
    const auto p = placeWaveform (now);
    if (p.box.isEmpty() || p.height <= 0.0f)
        return false;
    // Compared in whole pixels: a repaint is needed only when the image would have to be rebuilt
    // or would land on another pixel.
    return ! waveImageFits (p, waveformColour()) || waveImageOrigin (p) != paintedOrigin;
}

void WaveLaneView::paint (juce::Graphics& g)
{
    const auto h = getHeight();
    const auto now = clock();
    // The time readout's opaque face paints over everything under it, inside its 4 px corners:
    // what the lane would draw there is never seen (a new second repaints just the readout).
    if (time.isVisible() && time.getWidth() > 16 && time.getHeight() > 8 && themeColour (*this, fieldColourId).isOpaque())
        g.excludeClipRegion (time.getBounds().reduced (7, 3));
    const auto outline = getLocalBounds().toFloat().reduced (0.7f);
    // A vertical gradient from the theme's panel colour down to a fixed dark colour.
    g.setGradientFill (juce::ColourGradient::vertical (themeColour (*this, panelColourId), outline.getY(),
                                                       juce::Colour (0xFF101920), outline.getBottom()));
    g.fillRoundedRectangle (outline, 7.0f);

    const auto state = stateColour();
    g.setColour (state.withAlpha (status.active || status.cued ? 0.6f : 0.35f));
    // MAIN gets a thicker outline.
    g.drawRoundedRectangle (outline, 7.0f, kind == 1 ? 1.3f : 1.0f);

    const auto placement = placeWaveform (now);
    const auto& box = placement.box;

    g.setColour (themeColour (*this, lineColourId).withAlpha (0.35f));
    // Nine lines split the waveform box into tenths of the shown span.
    for (int i = 1; i <= 9; ++i)
        g.drawVerticalLine (juce::roundToInt ((float) box.getX() + (float) (i * box.getWidth()) / 10.0f), 6.0f, (float) h - 6.0f);

    // Cleared first, so a paint that draws no waveform leaves the timer treating the waveform as
    // moved.
    wavePainted = false;
    if (hasPeaks (status.media.get()))
    {
        paintWaveform (g, placement, waveformColour());
        // Recorded only when the whole area was drawn: a paint clipped to another part of the lane
        // leaves the area as it was, so the timer must not take it as up to date.
        wavePainted = wavePainted && g.getClipBounds().contains (box);
    }
    else if (! status.rowId.empty())
    {
        // A row without peaks shows its media error in the alert colour if loading failed, or a
        // dim preparing text otherwise.
        const bool failed = status.media != nullptr && status.media->failed();
        g.setFont (uiFont (11.0f));
        g.setColour (themeColour (*this, failed ? alertColourId : dimTextColourId));
        g.drawText (failed ? translateMessage (status.media->error) : translate ("波形を準備中"), box, juce::Justification::centred, true);
    }

    g.setColour (themeColour (*this, textColourId).withAlpha (0.48f));
    g.drawVerticalLine (juce::roundToInt ((float) box.getX() + (float) box.getWidth() / 2.0f), 6.0f, (float) h - 6.0f);

    // Painted last, so labels and title sit over the waveform.
    paintOverlay (g, state);
}

void WaveLaneView::paintWaveform (juce::Graphics& g, const WavePlacement& p, juce::Colour colour)
{
    if (p.box.isEmpty() || p.height <= 0.0f)
        return;
    const auto& peaks = status.media->peaks;
    // The device pixel scale, never below 1, so the image is built at the screen's resolution.
    const float scale = std::max (g.getInternalContext().getPhysicalPixelScaleFactor(), 1.0f);
    if (! waveImageFits (p, colour) || waveScale != scale)
    {
        // The visible window starts at the image's middle third, leaving a span of slack on each
        // side: a span of forward scrolling, or a seek back of up to a span, still fits.
        waveStart = p.start - secondsShown;
        // The media's duration is used when positive; otherwise the peaks' own duration.
        const double duration = status.media->duration > 0.0 ? status.media->duration : peaks->durationSeconds();
        buildWaveImage (*peaks, duration, p.columns, p.imageHeight, colour, scale);
        wavePeaks = peaks;
        waveColumns = p.columns;
        waveHeight = p.imageHeight;
        waveSeconds = secondsShown;
        waveColour = colour;
        waveScale = scale;
    }

    // The clip and opacity set for the waveform are restored when this scope ends.
    juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (p.box);
    const auto origin = waveImageOrigin (p);
    g.setOpacity (1.0f);
    if (scale == 1.0f)
    {
        g.drawImageAt (waveImage, origin.x, origin.y);
    }
    else
    {
        // The image is at the screen's scale; with its corner on a whole screen pixel it is copied
        // pixel for pixel. Drawn at lane pixels, every frame of a flash or a scroll would resample it.
        auto corner = origin.toFloat();
        if (auto* top = getTopLevelComponent(); top != nullptr && top != this)
        {
            // The window's own pixel scale: the screen's, without the view's fitting transform.
            const auto unit = top->getLocalArea (this, juce::Rectangle<float> (0.0f, 0.0f, 1.0f, 1.0f)).getWidth();
            const auto at = top->getLocalPoint (this, juce::Point<float>()) * (scale / std::max (unit, 0.001f));
            const auto onScreen = at + corner * scale;
            // The corner is snapped to a whole physical pixel.
            corner = (juce::Point<float> (std::round (onScreen.x), std::round (onScreen.y)) - at) / scale;
        }
        g.drawImageTransformed (waveImage, juce::AffineTransform::scale (1.0f / scale).translated (corner));
    }
    paintedOrigin = origin;
    wavePainted = true;
}

void WaveLaneView::buildWaveImage (const orvane::audio::WaveformPeakData& peaks, double duration, int columns,
                                   int height, juce::Colour colour, float scale)
{
    // Three spans wide at physical scale, created cleared, so columns outside the media stay
    // transparent.
    waveImage = juce::Image (juce::Image::ARGB, (int) std::ceil ((float) (3 * columns) * scale),
                             (int) std::ceil ((float) height * scale), true);
    juce::Graphics g (waveImage);
    g.setColour (colour);
    // A column covers whole screen pixels, so neighbouring columns meet without a seam.
    const auto drawColumn = [&] (int j, float top, float bottom)
    {
        if (scale == 1.0f)
            return g.drawVerticalLine (j, top, bottom);
        const auto left = juce::roundToInt ((float) j * scale), right = juce::roundToInt ((float) (j + 1) * scale);
        g.fillRect (juce::Rectangle<float> ((float) left, top * scale, (float) (right - left), (bottom - top) * scale));
    };

    // At most two channels are drawn, each in its own stacked row.
    const int channels = std::min (peaks.channels, 2);
    const auto count = (std::int64_t) peaks.peakCount;
    // For example, 48000 Hz at 512 frames per peak gives 93.75 peaks a second.
    const double peaksPerSecond = peaks.sampleRate / (double) peaks.framesPerPeak;
    const double columnSeconds = secondsShown / columns;
    const float rowHeight = (float) height / (float) channels;
    // A full-scale peak of ±1 reaches 44% of the row height each way from the row's centre.
    const float s = 0.44f * rowHeight;
    const auto indexAt = [&] (double t)
    {
        const auto i = std::floor (std::max (t, 0.0) * peaksPerSecond);
        // Negative times map to the first peak and times past the end to the last, so every index
        // is inside the arrays.
        return (std::int64_t) std::min (i, (double) (count - 1));
    };

    for (int j = 0; j < 3 * columns; ++j)
    {
        // Column j is centred on waveStart + j × columnSeconds, which matches waveImageOrigin's
        // placement.
        const double t0 = (j - 0.5) * columnSeconds + waveStart;
        const double t1 = t0 + columnSeconds;
        // Columns wholly before 0 or at or after the duration are skipped and stay transparent.
        if (t1 < 0.0 || t0 >= duration)
            continue;
        // indexAt never decreases and t1 > t0, so first ≤ last and each column reads at least one
        // peak.
        const auto first = indexAt (t0), last = indexAt (t1);
        for (int c = 0; c < channels; ++c)
        {
            // Four peaks a step: a column of a long span covers hundreds of them.
            const float* mins = peaks.minima.data() + c;
            const float* maxs = peaks.maxima.data() + c;
            const auto stride = (std::int64_t) peaks.channels;
            float lo = 1.0f, hi = -1.0f;
            auto i = first;
            for (; i + 3 <= last; i += 4)
            {
                lo = std::min ({ lo, mins[i * stride], mins[(i + 1) * stride], mins[(i + 2) * stride], mins[(i + 3) * stride] });
                hi = std::max ({ hi, maxs[i * stride], maxs[(i + 1) * stride], maxs[(i + 2) * stride], maxs[(i + 3) * stride] });
            }
            for (; i <= last; ++i)
            {
                lo = std::min (lo, mins[i * stride]);
                hi = std::max (hi, maxs[i * stride]);
            }
            const float centre = ((float) c + 0.5f) * rowHeight;
            // y grows downward, so the maximum gives the column's top and the minimum its bottom.
            drawColumn (j, centre - s * hi, centre - s * lo);
        }
    }
}

void WaveLaneView::paintOverlay (juce::Graphics& g, juce::Colour state)
{
    const auto w = getWidth(), h = getHeight();
    const float scale = std::max (g.getInternalContext().getPhysicalPixelScaleFactor(), 1.0f);
    const int imageWidth = std::max ((int) std::ceil ((float) w * scale), 1);
    const int imageHeight = std::max ((int) std::ceil ((float) h * scale), 1);

    // Rebuilt on a theme or status change, a new size or screen scale, or a new state colour.
    if (overlayDirty || overlayImage.getWidth() != imageWidth || overlayImage.getHeight() != imageHeight
        || overlayScale != scale || overlayColour != state)
    {
        overlayImage = juce::Image (juce::Image::ARGB, imageWidth, imageHeight, true);
        juce::Graphics o (overlayImage);
        // Drawing is done in lane coordinates; the transform maps them onto the physical-scale
        // image.
        o.addTransform (juce::AffineTransform::scale (scale));
        const auto boxHeight = (float) (h - 8);
        const auto field = themeColour (*this, fieldColourId);

        o.setColour (field.withAlpha (0.78f));
        o.fillRoundedRectangle (4.0f, 4.0f, 91.0f, boxHeight, 4.0f);
        o.setColour (state.withAlpha (0.8f));
        o.drawVerticalLine (151, 7.0f, (float) h - 7.0f);

        o.setColour (state);
        o.setFont (uiFont (12.0f, juce::Font::bold));
        o.drawFittedText (laneName (kind), { 7, 4, 86, h - 8 }, juce::Justification::centred, 1);

        o.setColour (field);
        o.fillRoundedRectangle (101.0f, 4.0f, 44.0f, boxHeight, 4.0f);
        o.setColour (state);
        o.drawRoundedRectangle (101.0f, 4.0f, 44.0f, boxHeight, 4.0f, 1.0f);
        o.setColour (themeColour (*this, textColourId));
        o.setFont (uiFont (22.0f, juce::Font::bold));
        // Two digits at least, so row 7 shows as "07"; rows below 1 show a dash.
        const auto number = status.rowNumber >= 1 ? juce::String (status.rowNumber).paddedLeft ('0', 2) : translate ("—");
        o.drawFittedText (number, { 102, 4, 42, h - 8 }, juce::Justification::centred, 1);

        // The title ends at w − 384, 10 px left of the stop button; it is clamped to 1 px when
        // narrow.
        const int textWidth = w < 547 ? 1 : w - 545;
        // Lanes under 45 px tall get a shorter title line, and the file line moves down 5 px.
        const bool low = h < 45;
        o.setColour (juce::Colours::white);
        o.setFont (uiFont (kind == 1 ? 15.0f : 13.0f));
        const auto title = status.title.empty() ? juce::String::fromUTF8 ("—") : labelTextOf (status.title);
        o.drawFittedText (title, { waveLeft, 2, textWidth, low ? 17 : 24 }, juce::Justification::centredLeft, 1);
        // The file name and format appear only on an active lane that has media.
        if (status.active && status.media != nullptr)
        {
            o.setFont (uiFont (10.0f));
            o.drawFittedText (status.media->fileName + juce::String::fromUTF8 ("  ·  ") + status.media->format,
                              { waveLeft, h - 23 + (low ? 5 : 0), textWidth, low ? 17 : 20 },
                              juce::Justification::centredRight, 1);
        }
        overlayDirty = false;
        overlayColour = state;
        overlayScale = scale;
        // The scan starts at x 153, where the waveform strip begins; everything left of it counts
        // as content.
        overlayContent = contentOf (overlayImage, scale, waveLeft - 8);
    }

    // Only where the overlay has pixels: over the waveform area it is mostly transparent, and a
    // frame of a scrolling lane need not blend those pixels (they change nothing).
    juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (overlayContent);
    g.setOpacity (1.0f);
    if (scale == 1.0f)
        g.drawImageAt (overlayImage, 0, 0);
    else
        g.drawImageTransformed (overlayImage, juce::AffineTransform::scale (1.0f / scale));
}

void WaveLaneView::timerCallback()
{
    const auto now = clock();
    const bool flash = flashing (now, flashRepaintMs);
    // One more frame after the flash: a late tick must not leave its last shifted frame on screen.
    const bool lastFlashFrame = ! flash && flashToClear;
    // Once the repaint window has passed, the flag is cleared, after the extra frame it allowed.
    flashToClear = flashToClear && flash;
    // While it only plays, the strip is repainted when the waveform moved by a whole column: at a
    // span of minutes that is a few times a second, not every tick.
    const bool playing = status.active && ! status.paused;
    // flashRepaintMs runs 20 ms past the animation's 180 ms, so the frame that settles the flash
    // is repainted as well.
    if (((playing && waveformMoved (now)) || flash || lastFlashFrame) && ! waveformStrip().isEmpty())
    {
        repaint (waveformStrip());
        ++repaintsByTimer;
    }
    if (! needsFrames())
        stopTimer();   // started again by the status that makes it play or flash
}

void WaveLaneView::mouseDown (const juce::MouseEvent& e)
{
    lastMouseX = e.position.x;
    // A drag scrubs only if the press began inside the waveform box's x range.
    scrubbing = lastMouseX >= (float) waveLeft && lastMouseX < (float) (getWidth() - waveRightMargin);
}

void WaveLaneView::mouseDrag (const juce::MouseEvent& e)
{
    // Only MAIN scrubs, and only while unlocked, active and with a callback set.
    if (! scrubbing || kind != 1 || scrubLocked || ! status.active || ! onScrub)
        return;
    const auto x = e.position.x;
    // The step is the pointer's move as a fraction of the box, times the span, with the sign
    // flipped so the content follows the pointer. Dragging 45 px left across a 449 px box at a 10
    // s span gives about +1.0 s.
    const double step = (double) (lastMouseX - x) / std::max (waveWidth (getWidth()), 1) * secondsShown;
    lastMouseX = x;
    if (step != 0.0)   // a vertical move seeks nowhere
        onScrub (step);
}

void WaveLaneView::mouseUp (const juce::MouseEvent&) { scrubbing = false; }
} // namespace vantrel
