#include "audio/output/DeviceCatalogue.h"

#include "audio/output/JackMessages.h"
#include "platform/AlsaPcmList.h"
#include "platform/JackClients.h"

#include <algorithm>
#include <optional>
#include <string>

namespace vantrel
{
namespace
{
const char* const jackTypeName = "JACK";
const char* const alsaTypeName = "ALSA";
/** How often a first start asks JACK for its clients before it takes ALSA's default. */
constexpr int firstStartJackScans = 3;
/** How often a listing asks JACK which of its clients take audio before it lists them all. */
constexpr int jackAudioQuestions = 3;

/** The scanned `type`'s devices, named as it names them, with the id "KIND:NAME" (JACK's clients
    keep their names; so does any other type but ALSA). With `onlyThese`, only the names it holds. */
std::vector<OutputDeviceSettings> namedDevices (const juce::AudioIODeviceType& type,
                                                const std::optional<std::vector<std::string>>& onlyThese)
{
    std::vector<OutputDeviceSettings> devices;
    for (const auto& name : type.getDeviceNames (false))
    {
        if (onlyThese.has_value()
            && std::find (onlyThese->begin(), onlyThese->end(), name.toStdString()) == onlyThese->end())
            continue;
        devices.push_back ({ type.getTypeName(), name, type.getTypeName() + ":" + name, 0.0, 0, 0 });
    }
    return devices;
}

/** The JACK clients a first start may take: those the server says take audio. No answer when
    the framework's scan found no client or the server's ports could not be read, since the
    framework's list alone also holds MIDI-only clients, which open and never play. */
std::optional<std::vector<OutputDeviceSettings>> jackClientsTakingAudio (juce::AudioIODeviceType& jack,
                                                                         const AudioClientQuestion& askAudioClients)
{
    jack.scanForDevices();
    if (jack.getDeviceNames (false).isEmpty())
        return std::nullopt;
    const auto audioClients = askAudioClients();
    if (! audioClients.has_value())
        return std::nullopt;
    return namedDevices (jack, audioClients);
}
} // namespace

juce::StringArray outputTypeNames()
{
    juce::StringArray names;
    for (const char* kind : { jackTypeName, alsaTypeName })
        if (auto type = createOutputType (kind))
            names.add (type->getTypeName());
    return names;
}

std::unique_ptr<juce::AudioIODeviceType> createOutputType (const juce::String& typeName)
{
    std::unique_ptr<juce::AudioIODeviceType> type;
    if (typeName == jackTypeName)
    {
        jack_messages::takeOver();
        type.reset (juce::AudioIODeviceType::createAudioIODeviceType_JACK());
    }
    else if (typeName.isEmpty() || typeName == alsaTypeName)
        type.reset (juce::AudioIODeviceType::createAudioIODeviceType_ALSA());
    return type;
}

std::unique_ptr<juce::AudioIODevice> createOutputDevice (juce::AudioIODeviceType& type, const juce::String& name)
{
    std::unique_ptr<juce::AudioIODevice> device (type.createDevice (name, {}));
    if (device != nullptr && type.getTypeName() == jackTypeName)
        jack_messages::takeOver();
    return device;
}

std::vector<OutputDeviceSettings> alignAlsaDevices (const juce::StringArray& frameworkNames,
                                                    juce::StringArray names, const juce::StringArray& ids)
{
    names.appendNumbersToDuplicates (false, true);
    if (names != frameworkNames || names.size() != ids.size())
        return {};
    std::vector<OutputDeviceSettings> devices;
    for (int i = 0; i < names.size(); ++i)
        devices.push_back ({ alsaTypeName, names[i], ids[i], 0.0, 0, 0 });
    return devices;
}

std::vector<OutputDeviceSettings> listAudioDevices (juce::AudioIODeviceType& type)
{
    // A busy server can refuse the asking client now and then: the list shown to the operator
    // asks again first.
    int asked = 0;
    return listAudioDevices (type, [&asked] {
        auto audioClients = platform::jackClientsWithAudioInputs();
        while (! audioClients.has_value() && ++asked < jackAudioQuestions)
            audioClients = platform::jackClientsWithAudioInputs();
        return audioClients;
    });
}

std::vector<OutputDeviceSettings> listAudioDevices (juce::AudioIODeviceType& type, const AudioClientQuestion& askAudioClients)
{
    type.scanForDevices();
    // The framework offers every JACK client with an input port; one whose inputs are all MIDI
    // would open and never play, so only clients with an audio input are listed (all of them
    // when the server cannot be asked). Each question opens a JACK client of its own, which a
    // loaded server takes tens of milliseconds to admit: it is asked once, and not at all when
    // the framework found no client.
    if (type.getTypeName() == jackTypeName)
    {
        if (type.getDeviceNames (false).isEmpty())
            return {};
        return namedDevices (type, askAudioClients());
    }
    if (type.getTypeName() != alsaTypeName)
        return namedDevices (type, std::nullopt);

    juce::StringArray names, ids;
    for (const auto& pcm : platform::listAlsaPcmOutputs())
    {
        names.add (juce::String::fromUTF8 (pcm.name.c_str()));
        ids.add (juce::String::fromUTF8 (pcm.id.c_str()));
    }
    return alignAlsaDevices (type.getDeviceNames (false), names, ids);
}

int defaultOutputDeviceIndex (juce::AudioIODeviceType& type, const std::vector<OutputDeviceSettings>& devices)
{
    const auto frameworkNames = type.getDeviceNames (false);
    const int frameworkIndex = type.getDefaultDeviceIndex (false);
    if (frameworkIndex < 0 || frameworkIndex >= frameworkNames.size())
        return -1;
    const auto& defaultName = frameworkNames[frameworkIndex];
    for (size_t i = 0; i < devices.size(); ++i)
        if (devices[i].name == defaultName)
            return static_cast<int> (i);
    return -1;
}

OutputDeviceSettings chooseFirstStartOutput (
    const std::function<std::unique_ptr<juce::AudioIODeviceType> (const juce::String&)>& createType,
    const AudioClientQuestion& askAudioClients)
{
    // The framework's JACK scan opens its client with JackNoStartServer: no answer, no clients.
    // A busy server can refuse one client now and then (the framework's or the one that reads
    // the ports), so a server that did not answer is asked again before the start settles on
    // ALSA; without a server each scan fails at once.
    if (auto jack = createType (jackTypeName))
    {
        auto answer = jackClientsTakingAudio (*jack, askAudioClients);
        for (int scan = 1; scan < firstStartJackScans && ! answer.has_value(); ++scan)
            answer = jackClientsTakingAudio (*jack, askAudioClients);
        const auto clients = answer.value_or (std::vector<OutputDeviceSettings>());
        const auto system = std::find_if (clients.begin(), clients.end(),
                                          [] (const OutputDeviceSettings& c) { return c.name == "system"; });
        if (system != clients.end())
            return *system;
        if (! clients.empty())
        {
            const int index = defaultOutputDeviceIndex (*jack, clients);
            return clients[(size_t) std::max (index, 0)];
        }
    }
    OutputDeviceSettings chosen;
    chosen.type = alsaTypeName;
    if (auto alsa = createType (alsaTypeName))
    {
        const auto devices = listAudioDevices (*alsa);
        const int index = defaultOutputDeviceIndex (*alsa, devices);
        if (index >= 0)
            chosen = devices[(size_t) index];
    }
    return chosen;
}
} // namespace vantrel
