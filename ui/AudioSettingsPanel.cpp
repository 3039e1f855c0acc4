/*
 * Lets the operator choose an output type, device, sample rate, buffer size and channel pair, and
 * applies the choice through the coordinator. The constructor fills the type box and calls
 * refreshDevices, which lists the type's devices and then calls refreshCapabilities to rebuild the
 * rate, buffer and pair boxes. selectedSettings turns the boxes back into an OutputDeviceSettings
 * by their item ids, and apply passes that to the coordinator. Item ids are offsets into the
 * panel's lists: a device or type is index + 1; a rate or buffer is index + 2, with id 1 as the
 * automatic item; a pair is pair index + 1. A separate credit block draws a plug mark in theme
 * colours and redraws it when its look, colour or parent changes.
 */
#include "ui/AudioSettingsPanel.h"

#include "app/SystemSoundsGuard.h"
#include "audio/output/DeviceCatalogue.h"
#include "session/UiLanguage.h"
#include "session/UiText.h"
#include "ui/Theme.h"

namespace vantrel
{
namespace
{
// Decodes the literal as UTF-8 so the em dash and Japanese text in these sources come out intact.
juce::String utf8 (const char* text)  { return juce::String::fromUTF8 (text); }

// Appended to rate and buffer items that come from the stored settings rather than from what the
// device reports.
const char* const unconfirmedMark = "（保存値・未確認）";
const char* const jackType = "JACK";

/** The type box's text for an output kind; only the JACK item follows the UI language. */
juce::String typeItemText (const juce::String& typeName)
{
    // JACK's item picks its language from uiLanguage() directly, ALSA's goes through translate,
    // and any other type name is shown unchanged.
    if (typeName == jackType)
        return utf8 (uiLanguage() ? "JACK — Audio server" : "JACK — オーディオサーバー");
    if (typeName == "ALSA")
        return translate ("ALSA（機器・システム出力）");
    return typeName;
}

juce::String typeHintText (const juce::String& typeName)
{
    if (typeName == jackType)
        return translate ("JACKサーバーのレートとバッファーで動作します。バッファーを大きくすると処理に余裕ができます。");
    return translate ("機器名の出力はシステムのミキサーを通しません。default・pulseはシステムの音量に従います。");
}

/** The muter's state as it was when the panel was built, with the error as the tooltip. */
void showSystemSounds (juce::Label& label)
{
    // Read once: the label is filled when the panel is built and does not follow later changes. An
    // error outranks muted sessions, which outrank a running muter; otherwise the default text
    // stays.
    const auto status = SystemSoundsGuard::instance().status();
    const char* text = "システム音: Vantrel起動中は自動ミュート／終了時に復元";
    if (status.error.isNotEmpty())
        text = "システム音: 自動ミュートを確認できません";
    else if (status.mutedSessions > 0)
        text = "システム音: ミュート中（Vantrel終了時に元へ戻します）";
    else if (status.running)
        text = "システム音: 対象を監視中（終了時に元へ戻します）";
    label.setText (translate (text), juce::dontSendNotification);
    label.setTooltip (status.error.isNotEmpty()
                          ? translateMessage (status.error)
                          : translate ("デスクトップのイベント音（システム音）が対象です。各アプリ独自の通知音は、そのアプリ側で設定してください。"));
}

/** A channel's name, or its number when the device gives none (a combo box drops empty items). */
juce::String channelName (const juce::StringArray& names, int index)
{
    // For eight unnamed channels, index 2 gives "3".
    return names[index].isNotEmpty() ? names[index] : juce::String (index + 1);
}

/** A quarter-inch plug over the two driver names, in the palette colours `owner` finds: a plain
    mark of our own. */
juce::Image plugMark (const juce::Component& owner)
{
    // Colours are looked up on each call, so a later call picks up whatever palette themeColour
    // then finds for the owner.
    const auto colour = [&owner] (int colourId) { return themeColour (owner, colourId); };
    // A transparent 240 by 224 canvas: the plug sits on the line y = 84, with the two names below
    // it at y 124 and 176.
    juce::Image image (juce::Image::ARGB, 240, 224, true);
    juce::Graphics g (image);
    const float y = 84.0f;
    g.setColour (colour (dimTextColourId));
    g.drawLine (10.0f, y, 76.0f, y, 10.0f);                                 // cable
    g.setColour (colour (accentColourId));
    g.fillRoundedRectangle ({ 70.0f, y - 24.0f, 76.0f, 48.0f }, 10.0f);     // handle
    g.setColour (colour (panelColourId));
    for (const float x : { 86.0f, 100.0f, 114.0f, 128.0f })
        g.fillRect (x, y - 16.0f, 4.0f, 32.0f);                             // grip
    g.setColour (colour (textColourId));
    g.fillRect (146.0f, y - 10.0f, 54.0f, 20.0f);                           // sleeve
    g.setColour (colour (lineColourId));
    g.fillRect (200.0f, y - 9.0f, 6.0f, 18.0f);                             // insulating ring
    // The tip runs from x 206 to 216, then curves out to x 232 on the centre line and back, giving
    // a rounded point.
    juce::Path tip;
    tip.startNewSubPath (206.0f, y - 9.0f);
    tip.lineTo (216.0f, y - 9.0f);
    tip.quadraticTo (232.0f, y, 216.0f, y + 9.0f);
    tip.lineTo (206.0f, y + 9.0f);
    tip.closeSubPath();
    g.setColour (colour (textColourId));
    g.fillPath (tip);
    g.setColour (colour (accentColourId));
    g.setFont (juce::Font (46.0f, juce::Font::bold));
    g.drawText ("JACK", 0, 124, 240, 52, juce::Justification::centred);
    g.setColour (colour (dimTextColourId));
    g.setFont (juce::Font (26.0f, juce::Font::bold));
    g.drawText ("ALSA", 0, 176, 240, 36, juce::Justification::centred);
    return image;
}
} // namespace

// ---- the credit block -------------------------------------------------------------------------------

AsioBranding::AsioBranding()
{
    // Fixed ids so the pieces can be found by id, as the view code looks up components.
    setComponentID ("asio-branding");
    logo.setComponentID ("asio-official-logo");
    title.setComponentID ("asio-credit-title");
    title.setText (utf8 (uiLanguage() ? "JACK audio server support" : "JACK オーディオサーバー対応"), juce::dontSendNotification);
    title.setFont (juce::Font (15.0f, juce::Font::bold));
    credit.setComponentID ("asio-trademark-credit");
    credit.setText ("Audio output through the JACK Audio Connection\nKit and ALSA; libjack and alsa-lib are free\n"
                    "software under the GNU LGPL",
                    juce::dontSendNotification);
    credit.setFont (juce::Font (13.0f));
    credit.setJustificationType (juce::Justification::topLeft);
    for (auto* child : std::initializer_list<juce::Component*> { &logo, &title, &credit })
        addAndMakeVisible (child);
    lookAndFeelChanged();   // the mark exists before the block is placed
}

void AsioBranding::lookAndFeelChanged()
{
    // Rebuilds the whole image each time rather than recolouring it.
    logo.setImage (plugMark (*this), juce::RectanglePlacement::centred);
}

// Redraws the mark when the block moves to another parent, so its colours follow what it finds in
// its new place.
void AsioBranding::parentHierarchyChanged()
{
    lookAndFeelChanged();
}

void AsioBranding::colourChanged()
{
    lookAndFeelChanged();
}

void AsioBranding::resized()
{
    auto area = getLocalBounds();
    // The mark takes the left 185 px, then a 16 px gap; the title sits 22 px down and the credit
    // 10 px below the title.
    logo.setBounds (area.removeFromLeft (185).reduced (4));
    area.removeFromLeft (16);
    title.setBounds (area.getX(), area.getY() + 22, area.getWidth(), 32);
    credit.setBounds (area.getX(), title.getBottom() + 10, area.getWidth(), 100);
}

// ---- the panel --------------------------------------------------------------------------------------

AudioSettingsPanel::AudioSettingsPanel (SessionCoordinator& c) : coordinator (c)
{
    setComponentID ("audio-settings-panel");
    addAndMakeVisible (branding);
    // The five texts are in the order of the five boxes laid out in resized; rowLabels must not be
    // longer than this array.
    const char* const rowTexts[] { "出力方式", "出力デバイス", "サンプルレート", "バッファー", "出力チャンネル" };
    for (size_t i = 0; i < rowLabels.size(); ++i)
    {
        rowLabels[i].setText (translate (rowTexts[i]), juce::dontSendNotification);
        addAndMakeVisible (rowLabels[i]);
    }
    typeBox.setComponentID ("audio-output-mode");
    deviceBox.setComponentID ("audio-output-endpoint");
    rateBox.setComponentID ("audio-sample-rate");
    bufferBox.setComponentID ("audio-buffer-size");
    pairBox.setComponentID ("audio-output-pair");
    deviceBox.setTextWhenNothingSelected (translate ("出力デバイスを選択"));
    for (auto* box : { &typeBox, &deviceBox, &rateBox, &bufferBox, &pairBox })
        addAndMakeVisible (box);

    typeHint.setComponentID ("audio-type-hint");
    typeHint.setFont (juce::Font (11.0f));
    applyResult.setComponentID ("audio-apply-result");
    applyResult.setFont (juce::Font (12.0f));
    applyResult.setJustificationType (juce::Justification::topLeft);
    // A fixed amber rather than a theme colour.
    applyResult.setColour (juce::Label::textColourId, juce::Colour (0xFFF5BD64));
    systemSounds.setComponentID ("system-sounds-status");
    systemSounds.setFont (juce::Font (11.0f));
    showSystemSounds (systemSounds);
    driverButton.setComponentID ("audio-driver-settings");
    driverButton.setButtonText (utf8 (uiLanguage() ? "Re-read JACK settings" : "JACK設定を再読込"));
    applyButton.setComponentID ("audio-apply");
    applyButton.setButtonText (translate ("適用"));
    for (auto* child : std::initializer_list<juce::Component*> { &typeHint, &applyResult, &systemSounds, &driverButton, &applyButton })
        addAndMakeVisible (child);

    typeNames = outputTypeNames();
    // Ids start at 1 so that id 0, meaning nothing selected, maps to index -1.
    for (int i = 0; i < typeNames.size(); ++i)
        typeBox.addItem (typeItemText (typeNames[i]), i + 1);
    // An applied kind this build does not offer falls back to the last one listed.
    const int applied = typeNames.indexOf (coordinator.audioAdapter().storedOutputSettings().type);
    // With types A, B, C and a stored type not in the list, indexOf gives -1, so C is selected
    // with id 3.
    typeBox.setSelectedId ((applied >= 0 ? applied : typeNames.size() - 1) + 1, juce::dontSendNotification);

    // A change made by the operator passes false, so rate, buffer and pair start from their
    // automatic items rather than from the stored ones.
    typeBox.onChange = [this] { refreshDevices (false); };
    deviceBox.onChange = [this] { refreshCapabilities (false); };
    driverButton.onClick = [this] { driverSettings(); };
    applyButton.onClick = [this] { apply(); };

    // true preselects the stored rate, buffer and pair; the device is chosen only if it is the
    // open output.
    refreshDevices (true);
    // With no output open the result line says from the start what was tried and why it failed.
    applyResult.setText (coordinator.outputProblem(), juce::dontSendNotification);
    setSize (650, 564);
}

AudioSettingsPanel::~AudioSettingsPanel() = default;

void AudioSettingsPanel::refreshDevices (bool initial)
{
    // Both are cleared together so that item ids keep matching positions in devices.
    devices.clear();
    deviceBox.clear (juce::dontSendNotification);
    const int typeIndex = typeBox.getSelectedId() - 1;
    if (juce::isPositiveAndBelow (typeIndex, typeNames.size()))
        devices = coordinator.audioAdapter().listOutputDevices ({ typeNames[typeIndex], {}, {}, 0.0, 0, 0 });

    const auto& current = coordinator.audioAdapter().storedOutputSettings();
    // Only the open output is shown as chosen.
    const bool open = coordinator.isOutputOpen();
    int chosen = -1;
    for (size_t i = 0; i < devices.size(); ++i)
    {
        const auto& device = devices[i];
        // A device with no name is listed by its id.
        deviceBox.addItem (device.name.isNotEmpty() ? device.name : device.id, (int) i + 1);
        if (open && device.type == current.type && device.id == current.id)
            chosen = (int) i;
    }
    // A saved device that is not present, or did not open, is not replaced silently: the box
    // shows no choice until the operator makes one.
    deviceBox.setSelectedId (chosen + 1, juce::dontSendNotification);

    refreshCapabilities (initial);
    // If no type is selected, typeNames[-1] is empty and the non-JACK hint is shown.
    typeHint.setText (typeHintText (typeNames[typeIndex]), juce::dontSendNotification);
}

void AudioSettingsPanel::refreshCapabilities (bool initial)
{
    // The pair box gets no automatic item; rate and buffer get id 1 for the automatic choice.
    for (auto* box : { &rateBox, &bufferBox, &pairBox })
        box->clear (juce::dontSendNotification);
    rateBox.addItem (translate ("自動（対応レート）"), 1);
    bufferBox.addItem (translate ("ドライバー既定"), 1);
    capabilities = {};
    // Reset so the unconfirmed mark only marks values added by the fallback below.
    rateUnconfirmed = bufferUnconfirmed = false;

    const int deviceIndex = deviceBox.getSelectedId() - 1;
    // With no device chosen the capabilities stay empty, and only stored values can fill the
    // boxes.
    if (juce::isPositiveAndBelow (deviceIndex, (int) devices.size()))
        capabilities = coordinator.audioAdapter().deviceCapabilities (devices[(size_t) deviceIndex]);

    // A device change starts from the automatic choices.
    const auto reference = initial ? coordinator.audioAdapter().storedOutputSettings() : OutputDeviceSettings {};
    // A device that reports no rates is offered just the stored rate, marked unconfirmed, and only
    // when that rate is positive.
    if (capabilities.sampleRates.isEmpty() && reference.sampleRate > 0.0)
    {
        capabilities.sampleRates.add (reference.sampleRate);
        rateUnconfirmed = true;
    }
    if (capabilities.bufferSizes.isEmpty() && reference.bufferSize > 0)
    {
        capabilities.bufferSizes.add (reference.bufferSize);
        bufferUnconfirmed = true;
    }

    // Id 1 stays selected when no listed value equals the reference: automatic rate,
    // driver-default buffer, first pair.
    int rateId = 1, bufferId = 1, pairId = 1;
    for (int i = 0; i < capabilities.sampleRates.size(); ++i)
    {
        const double rate = capabilities.sampleRates[i];
        // 48000 is shown as "48.0 kHz" with id i + 2.
        rateBox.addItem (juce::String (rate / 1000.0, 1) + " kHz" + (rateUnconfirmed ? translate (unconfirmedMark) : juce::String()), i + 2);
        if (rate == reference.sampleRate)
            rateId = i + 2;
    }
    for (int i = 0; i < capabilities.bufferSizes.size(); ++i)
    {
        const int size = capabilities.bufferSizes[i];
        bufferBox.addItem (juce::String (size) + " samples" + (bufferUnconfirmed ? translate (unconfirmedMark) : juce::String()), i + 2);
        if (size == reference.bufferSize)
            bufferId = i + 2;
    }
    const auto& channels = capabilities.outputChannelNames;
    // Channels go in pairs: with five, i = 0, 2, 4 give ids 1, 2, 3, and the last item holds
    // channel 5 alone.
    for (int i = 0; i < channels.size(); i += 2)
    {
        const auto text = channelName (channels, i) + (i + 1 < channels.size() ? " / " + channelName (channels, i + 1) : juce::String());
        pairBox.addItem (text, i / 2 + 1);
        // outputPair is compared as a zero-based pair index.
        if (i / 2 == reference.outputPair)
            pairId = i / 2 + 1;
    }
    // A placeholder pair when the device names no channels.
    if (channels.isEmpty())
        pairBox.addItem (translate ("1 / 2（機器接続時に確認）"), 1);

    rateBox.setSelectedId (rateId, juce::dontSendNotification);
    bufferBox.setSelectedId (bufferId, juce::dontSendNotification);
    pairBox.setSelectedId (pairId, juce::dontSendNotification);
    updateDriverButton();
}

OutputDeviceSettings AudioSettingsPanel::selectedSettings() const
{
    const int deviceIndex = deviceBox.getSelectedId() - 1;
    if (! juce::isPositiveAndBelow (deviceIndex, (int) devices.size()))
        return {};
    auto settings = devices[(size_t) deviceIndex];
    const int rateIndex = rateBox.getSelectedId() - 2;
    const int bufferIndex = bufferBox.getSelectedId() - 2;
    // The automatic item (id 1) gives index -1 and so rate 0.0 or buffer 0.
    settings.sampleRate = juce::isPositiveAndBelow (rateIndex, capabilities.sampleRates.size()) ? capabilities.sampleRates[rateIndex] : 0.0;
    settings.bufferSize = juce::isPositiveAndBelow (bufferIndex, capabilities.bufferSizes.size()) ? capabilities.bufferSizes[bufferIndex] : 0;
    // Pair id 1 gives 0 and id 3 gives 2; nothing selected (id 0) also gives 0.
    settings.outputPair = pairBox.getSelectedId() >= 2 ? pairBox.getSelectedId() - 1 : 0;
    return settings;
}

void AudioSettingsPanel::apply()
{
    // One choice is applied once: a press that reaches the panel while Apply runs, or after it
    // closed the dialog, applies nothing again.
    if (applying || appliedAndDone)
        return;
    // Clears the flag on every return path below, including the early one.
    const juce::ScopedValueSetter<bool> busy (applying, true);
    const auto settings = selectedSettings();
    if (settings.id.isEmpty())
    {
        applyResult.setText (translate ("出力デバイスを選択してください。設定はまだ変更していません。"), juce::dontSendNotification);
        return;
    }
    // A refused or failed change keeps the choice on screen; the coordinator has put the
    // previous output back and says what happened.
    const bool applied = coordinator.applyOutputDevice (settings);
    applyResult.setText (applied ? translate ("出力設定を適用しました") : coordinator.outputMessage(), juce::dontSendNotification);
    updateDriverButton();
    // appliedAndDone is set only when there is an onDone callback; without one, another press
    // applies again.
    if (applied && onDone != nullptr)
    {
        appliedAndDone = true;
        onDone();
    }
}

void AudioSettingsPanel::driverSettings()
{
    // Refused silently while the output may not change; the boxes show what the driver offers
    // now either way.
    if (coordinator.canChangeOutput())
        coordinator.showDriverControlPanel();
    // Passing true also sets rate, buffer and pair back to the stored values, replacing any choice
    // not yet applied.
    refreshCapabilities (true);
}

void AudioSettingsPanel::updateDriverButton()
{
    // Follows the stored type, not the type selected in the box, so choosing JACK does not enable
    // it before an apply.
    driverButton.setEnabled (coordinator.audioAdapter().storedOutputSettings().type == jackType && coordinator.isOutputOpen());
}

void AudioSettingsPanel::paint (juce::Graphics& g)
{
    g.fillAll (themeColour (*this, panelColourId));
}

void AudioSettingsPanel::resized()
{
    auto content = getLocalBounds().reduced (6);
    // Laid out from the bottom first: a 32 px row with Apply on its right, then the 180 px credit
    // block and an 8 px gap.
    applyButton.setBounds (content.removeFromBottom (32).removeFromRight (105));
    branding.setBounds (content.removeFromBottom (180));
    content.removeFromBottom (8);

    juce::Component* const boxes[] { &typeBox, &deviceBox, &rateBox, &bufferBox, &pairBox };
    for (size_t i = 0; i < rowLabels.size(); ++i)
    {
        auto row = content.removeFromTop (35);
        rowLabels[i].setBounds (row.removeFromLeft (125));
        // Each box is inset 3 px at top and bottom of its 35 px row, beside a 125 px label.
        boxes[i]->setBounds (row.withTrimmedTop (3).withHeight (row.getHeight() - 6));
    }
    driverButton.setBounds (content.removeFromTop (32).removeFromRight (175));
    typeHint.setBounds (content.removeFromTop (40).withHeight (32));
    systemSounds.setBounds (content.removeFromTop (28));
    // The result line takes what remains, so long messages get the most room.
    applyResult.setBounds (content.withTrimmedTop (3));
}
} // namespace vantrel
