#pragma once

#include <juce_core/juce_core.h>

namespace vantrel
{
/** A quit in progress: whether one runs, and the text of the last one that was abandoned because
    it could not keep everything. While a quit runs, the tick and the edits stand still; the
    output plays on until the quit has kept everything. Message thread only. */
class QuitProgress
{
public:
    bool isQuitting() const noexcept  { return quitting; }
    void begin() noexcept
    {
        quitting = true;
        abandonedText.clear();
    }
    /** The quit is abandoned; `text` says so and why (the alert it set). */
    void abandon (const juce::String& text)
    {
        quitting = false;
        abandonedText = text;
    }
    /** The text of the last abandoned quit; empty before any, and once a quit begins again. */
    const juce::String& abandonedMessage() const noexcept  { return abandonedText; }

private:
    bool quitting = false;
    juce::String abandonedText;
};
} // namespace vantrel
