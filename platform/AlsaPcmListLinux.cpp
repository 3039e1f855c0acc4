/*
 * Lists ALSA playback PCMs, asks whether one opens, tells whether one is PulseAudio's plug-in, and
 * drops alsa-lib's cached configuration. The list comes from alsa-lib's PCM hints after filtering;
 * "default" and "pulse" are added only when not hinted and they open with a usable channel and
 * rate, and both are then moved to the front. Every probe opens the PCM for playback without
 * blocking and closes it before returning.
 */
#include "platform/AlsaPcmList.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cstdlib>

namespace vantrel::platform
{
namespace
{
// snd_device_name_get_hint returns a malloc'd string, or null when the hint lacks the key; a
// missing key gives "", and freeing null is allowed.
std::string hintText (const void* hint, const char* key)
{
    char* value = snd_device_name_get_hint (hint, key);
    std::string text = value != nullptr ? value : "";
    std::free (value);
    return text;
}

// rfind from position 0 only compares at the start, so this is a prefix test.
bool startsWith (const std::string& text, const char* prefix)
{
    return text.rfind (prefix, 0) == 0;
}

/** The PCM opens for playback and offers at least one channel and one rate. */
bool opensForPlayback (const char* id)
{
    snd_pcm_t* pcm = nullptr;
    // SND_PCM_NONBLOCK makes a busy device fail at once instead of waiting.
    if (snd_pcm_open (&pcm, id, SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0)
        return false;
    snd_pcm_hw_params_t* params = nullptr;
    bool usable = false;
    if (snd_pcm_hw_params_malloc (&params) == 0)
    {
        unsigned int maxChannels = 0, minRate = 0;
        // hw_params_any loads the full configuration space; at least one channel is required,
        // while the minimum rate only has to be readable.
        usable = snd_pcm_hw_params_any (pcm, params) >= 0
                 && snd_pcm_hw_params_get_channels_max (params, &maxChannels) >= 0 && maxChannels > 0
                 && snd_pcm_hw_params_get_rate_min (params, &minRate, nullptr) >= 0;
        snd_pcm_hw_params_free (params);
    }
    snd_pcm_close (pcm);
    return usable;
}

// Rotating [begin, found + 1) shifts the earlier entries right by one and keeps their order: [a,
// b, pulse, c] becomes [pulse, a, b, c]. An absent id changes nothing.
void moveToFront (std::vector<AlsaPcmOutput>& list, const char* id)
{
    const auto found = std::find_if (list.begin(), list.end(), [id] (const AlsaPcmOutput& e) { return e.id == id; });
    if (found != list.end())
        std::rotate (list.begin(), found, found + 1);
}

bool contains (const std::vector<AlsaPcmOutput>& list, const char* id)
{
    return std::any_of (list.begin(), list.end(), [id] (const AlsaPcmOutput& e) { return e.id == id; });
}
} // namespace

std::vector<AlsaPcmOutput> listAlsaPcmOutputs()
{
    std::vector<AlsaPcmOutput> list;
    void** hints = nullptr;
    // Card −1 asks for all cards. When this fails the list starts empty, and "default" and "pulse"
    // can still be added below.
    if (snd_device_name_hint (-1, "pcm", &hints) == 0)
    {
        for (void** h = hints; *h != nullptr; ++h)
        {
            const auto id = hintText (*h, "NAME");
            auto name = hintText (*h, "DESC");
            const auto ioid = hintText (*h, "IOID");
            if (id.empty() || startsWith (id, "default:") || startsWith (id, "sysdefault:")
                || startsWith (id, "plughw:") || id == "null")
                continue;
            // An empty IOID means both directions, so such a PCM is kept.
            if (ioid == "Input" || startsWith (id, "dsnoop"))
                continue;
            // The search resumes at pos, and "; " holds no newline, so each newline is replaced
            // once.
            for (auto pos = name.find ('\n'); pos != std::string::npos; pos = name.find ('\n', pos))
                name.replace (pos, 1, "; ");
            list.push_back ({ name.empty() ? id : name, id });
        }
        snd_device_name_free_hint (hints);
    }
    if (! contains (list, "default") && opensForPlayback ("default"))
        list.push_back ({ "Default ALSA Output", "default" });
    if (! contains (list, "pulse") && opensForPlayback ("pulse"))
        list.push_back ({ "Pulseaudio output", "pulse" });
    // "pulse" goes to the front first and "default" after it, leaving "default" first and "pulse"
    // second.
    moveToFront (list, "pulse");
    moveToFront (list, "default");
    return list;
}

std::string playbackOpenError (const std::string& id)
{
    snd_pcm_t* pcm = nullptr;
    const int result = snd_pcm_open (&pcm, id.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    // snd_strerror turns the negative error code into alsa-lib's message.
    if (result < 0)
        return snd_strerror (result);
    snd_pcm_close (pcm);
    return {};
}

bool isPulseAudioPlugin (const std::string& id)
{
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open (&pcm, id.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0)
        return false;
    bool pulse = false;
    // An I/O plug-in names itself first in its description ("ALSA <-> PulseAudio PCM I/O Plugin").
    snd_output_t* description = nullptr;
    // Only I/O plug-ins are dumped; the dump goes into a memory buffer rather than a file.
    if (snd_pcm_type (pcm) == SND_PCM_TYPE_IOPLUG && snd_output_buffer_open (&description) == 0)
    {
        char* text = nullptr;
        if (snd_pcm_dump (pcm, description) == 0)
        {
            // The buffer holds `size` characters, not ended by a zero.
            const auto size = snd_output_buffer_string (description, &text);
            const std::string all (text != nullptr ? text : "", text != nullptr ? size : 0);
            // Only the description's first line is searched for the word.
            pulse = all.substr (0, all.find ('\n')).find ("PulseAudio") != std::string::npos;
        }
        snd_output_close (description);
    }
    snd_pcm_close (pcm);
    return pulse;
}

void reloadAlsaConfiguration()
{
    // Frees alsa-lib's global configuration tree, so the next call that needs it loads the files
    // afresh.
    snd_config_update_free_global();
}
} // namespace vantrel::platform
