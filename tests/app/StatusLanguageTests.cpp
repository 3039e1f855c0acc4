/*
 * Checks that with the UI language set to English, every status line built from lower-layer
 * messages still contains no Japanese. Each table case may damage the profile before the session
 * exists, may act on the session afterwards, or both. The test then checks that the line starts
 * with the expected English text and scans it for Japanese characters. EnglishScope switches the
 * language for one case only, and saveTwice prepares a profile that already has backups to recover
 * from.
 */
#include "SessionTestSupport.h"

#include "session/UiLanguage.h"

#include <gtest/gtest.h>

namespace
{
using namespace vantrel::test;

bool hasJapanese (const juce::String& text)
{
    // These are the CJK punctuation, hiragana and katakana block, the CJK unified ideographs and
    // the fullwidth/halfwidth forms; ASCII or empty text returns false.
    for (auto c : text)
        if ((c >= 0x3000 && c <= 0x30ff) || (c >= 0x4e00 && c <= 0x9fff) || (c >= 0xff00 && c <= 0xffef))
            return true;
    return false;
}

struct EnglishScope
{
    // The destructor sets the language back to false at the end of each loop pass, so later tests
    // do not run in English.
    EnglishScope()   { vantrel::setUiLanguage (true); }
    ~EnglishScope()  { vantrel::setUiLanguage (false); }
};

/** A show saved twice: the snapshot and its backup both hold it. */
void saveTwice (StandInSessionRig& rig)
{
    auto session = rig.make();
    for (const auto* name : { "Show", "Encore" })
    {
        // Waiting after each add makes these two separate saves.
        session->addPlaylist (name, "");
        session->waitForSaves();
    }
}

struct EnglishStatusCase
{
    const char* name;
    // damage runs before the session is made and thenDo runs on it afterwards; either may be null
    // and is then skipped.
    std::function<void (StandInSessionRig&)> damage;
    std::function<void (vantrel::SessionCoordinator&, StandInSessionRig&)> thenDo;
    const char* expectedStart;
};

const EnglishStatusCase englishStatusCases[] = {
    { "recovery",
      [] (auto& rig) { rig.music().getChildFile ("catalog.json").replaceWithText ("{ not json"); },
      nullptr,
      "Saved data cannot be read, and no backup can be read either. The files are left as they are and autosave is on hold. "
      "Repair or move the damaged files, then start again. Damaged JSON: catalog.json / " },
    { "saveFailed",
      nullptr,
      [] (auto& session, auto& rig)
      {
          // A folder with something in it where the view state's file goes: the next save fails.
          rig.music().getChildFile ("app-state.json").deleteFile();
          rig.music().getChildFile ("app-state.json").getChildFile ("keep").create();
          session.setZoom (3);
          session.waitForSaves();
      },
      "Autosave failed: " },
    { "recovered",
      [] (auto& rig) { saveTwice (rig); rig.music().getChildFile ("catalog.json").replaceWithText ("{ not json"); },
      [] (auto& session, auto&) { session.recoverStore(); },
      "Recovered from backup" },
    { "recoveredFromTheSnapshotsBackup",
      [] (auto& rig)
      {
          // Both the catalog and recovery/last-good.json are damaged, so recovery must fall
          // through to the .bak file.
          saveTwice (rig);
          rig.music().getChildFile ("catalog.json").replaceWithText ("{ not json");
          rig.music().getChildFile ("recovery/last-good.json").replaceWithText ("{ not json");
      },
      [] (auto& session, auto&) { session.recoverStore(); },
      "Recovered from backup: recovery/last-good.json.bak / Moved a damaged entry of the recovery folder aside: " },
    { "damagedOutputSettings",
      [] (auto& rig) { rig.deviceFile().replaceWithText ("{ damaged"); },
      nullptr,
      "OUT: No output — Output settings error. Select an output explicitly." },
};
} // namespace

// The messages of the store and the adapter are composed in Japanese below the status line; in
// English the line shows none of it.
TEST (StatusLine, InEnglishTheLowerLayersMessagesShowNoJapanese)
{
    for (const auto& test : englishStatusCases)
    {
        EnglishScope english;
        // A new rig per case gives each case an undamaged profile.
        StandInSessionRig rig;
        if (test.damage)
            test.damage (rig);
        auto session = rig.make (true);
        if (test.thenDo)
            test.thenDo (*session, rig);

        const auto text = session->statusText();
        // Only the prefix is compared, since the messages end with detail that varies by case.
        EXPECT_TRUE (text.startsWith (juce::String::fromUTF8 (test.expectedStart))) << test.name << ": " << text;
        EXPECT_FALSE (hasJapanese (text)) << test.name << ": " << text;
    }
}
