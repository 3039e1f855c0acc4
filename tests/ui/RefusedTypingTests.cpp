// A click on a box that refuses editing under LIVE LOCK says why; what is then typed there (a
// character, or a key that moves the caret or selects) does nothing and reaches no shortcut, while
// a key that the current key table binds, pressed before any typing, is the show's as always.
#include "ViewTestSupport.h"

#include "session/UiText.h"
#include "ui/GainControl.h"
#include "ui/KeyRouting.h"

#include <gtest/gtest.h>

namespace vantrel
{
namespace
{
using namespace vantrel::test;

struct LockedRig : ViewRig
{
    Playlist show = addShow ("Locked", 3);
    VantrelView& view = makeView();

    LockedRig()
    {
        auto prefs = session->currentPreferences();
        prefs.locks[3] = true;   // the master gain too
        EXPECT_TRUE (session->applyPreferences (prefs).ok);
        session->toggleMemoPanel();
        view.flags().dynamicsOpen = true;
        view.setBounds (0, 0, 1380, 860);
        view.addToDesktop (0);
        view.setVisible (true);
        session->toggleLiveLock();
        view.refresh();
    }

    /** The screen centre of a slider's value box. */
    static juce::Point<int> valueBox (juce::Slider& slider)
    {
        for (auto* child : slider.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                return label->localPointToGlobal (label->getLocalBounds().getCentre());
        return {};
    }

    void click (juce::Point<int> screen)  { PeerPointer (view).click (screen); }

    /** A key as the window's router hands it on: "kept" (typed at the locked box), "used" by a
        shortcut, or "passed". */
    std::string key (const juce::KeyPress& press)
    {
        const auto virtualKey = keySourceFor (press).virtualKey;
        if (view.holdTypedKey (press, virtualKey))
            return "kept";
        return view.handleShortcut (virtualKey, false, press.getModifiers().isCtrlDown(), press.getModifiers().isShiftDown())
                 ? "used" : "passed";
    }
};

const juce::KeyPress returnKey (juce::KeyPress::returnKey), escape (juce::KeyPress::escapeKey),
    tab (juce::KeyPress::tabKey), backspace (juce::KeyPress::backspaceKey), down (juce::KeyPress::downKey),
    left (juce::KeyPress::leftKey), ctrlA ('a', juce::ModifierKeys::ctrlModifier, 0);

juce::KeyPress typed (char c)  { return juce::KeyPress (c, {}, (juce::juce_wchar) c); }

// The keys that edit a text or move within it and that no action of the default table holds, as
// JUCE reports them on X11.
const juce::KeyPress textKeys[] = {
    juce::KeyPress (juce::KeyPress::endKey), juce::KeyPress (juce::KeyPress::homeKey),
    left, juce::KeyPress (juce::KeyPress::rightKey), juce::KeyPress (juce::KeyPress::pageUpKey),
    juce::KeyPress (juce::KeyPress::endKey, juce::ModifierKeys::shiftModifier, 0),
    juce::KeyPress (juce::KeyPress::leftKey, juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier, 0),
    ctrlA, juce::KeyPress ('v', juce::ModifierKeys::ctrlModifier, 0),
    juce::KeyPress (juce::KeyPress::insertKey, juce::ModifierKeys::shiftModifier, 0),
};

TEST (RefusedTyping, EveryLockedBoxSaysWhyAndKeepsWhatIsTyped)
{
    LockedRig r;
    if (! r.display.running())
        GTEST_SKIP() << r.display.problem;
    struct Box
    {
        const char* what;
        std::function<juce::Point<int>()> where;
        const char* why;
    };
    const Box boxes[] = {
        { "a row's gain box", [&] { return LockedRig::valueBox (byId<GainControl> (r.view, "track-gain").slider); },
          "LIVE LOCK中はトラックゲインを変更できません" },
        { "the master gain box", [&] { return LockedRig::valueBox (byId<GainControl> (r.view, "master-gain").slider); },
          "LIVE LOCK中はマスターゲインを変更できません" },
        { "a limiter box", [&] { return LockedRig::valueBox (byId<juce::Slider> (r.view, "limiter-slider-1")); },
          "LIVE LOCK中はリミッターを変更できません" },
        { "the memo", [&] { auto& m = byId<juce::TextEditor> (r.view, "playlist-memo"); return m.localPointToGlobal (m.getLocalBounds().getCentre()); },
          "LIVE LOCK中、または再生中のため編集できません" },
    };
    // What the boxes show, as the session holds it.
    const auto shown = [&r] {
        const auto& playlist = *currentPlaylist (r.session->undoHistory().current());
        std::vector<float> values { r.session->masterGain() };
        for (const auto v : r.session->limiterValues())
            values.push_back (v);
        for (const auto& row : playlist.rows)
            values.push_back (row.gainDb);
        return std::make_pair (values, playlist.memo);
    };
    const auto before = shown();
    for (const auto& box : boxes)
    {
        SCOPED_TRACE (box.what);
        r.session->setStatus ("");
        r.click (box.where());
        EXPECT_EQ (r.session->lastStatus(), translate (box.why));
        EXPECT_FALSE (textInputActive()) << "the locked box took the keyboard";
        std::vector<std::string> answers;
        for (const auto& k : { typed ('-'), typed ('3'), backspace, typed (' '), returnKey, returnKey })
        {
            answers.push_back (r.key (k));
            EXPECT_TRUE (answers.size() != 5 || r.session->lastStatus() == translate (box.why)) << "the typing did not say why";
        }
        // The second Return is the show's again.
        EXPECT_EQ (answers, (std::vector<std::string> { "kept", "kept", "kept", "kept", "kept", "used" }));
        // Every key that edits the text or moves within it is typing too: the Space and the
        // Return after it are the box's.
        for (const auto& k : textKeys)
        {
            SCOPED_TRACE (k.getTextDescription());
            r.click (box.where());
            r.session->setStatus ("");
            answers.clear();
            for (const auto& then : { k, typed (' '), returnKey })
                answers.push_back (r.key (then));
            EXPECT_EQ (answers, (std::vector<std::string> { "kept", "kept", "kept" }));
            EXPECT_EQ (r.session->lastStatus(), translate (box.why)) << "the typing did not say why";
        }
        r.click (box.where());
    }
    EXPECT_EQ (shown(), before) << "the typing changed a value";
}

TEST (RefusedTyping, TheShowsKeysWorkBeforeTypingAndAfterItEnds)
{
    LockedRig r;
    if (! r.display.running())
        GTEST_SKIP() << r.display.problem;
    auto& gain = byId<GainControl> (r.view, "track-gain");
    auto& pads = byId<juce::Component> (r.view, "stop-pads");
    struct Case
    {
        const char* what;
        std::vector<juce::KeyPress> keys;
        std::vector<std::string> answers;
        bool clickElsewhereFirst = false;
    };
    const Case cases[] = {
        { "Return alone is GO", { returnKey, typed ('3') }, { "used", "passed" } },
        { "Down before typing is NEXT ROW and ends it", { down, returnKey }, { "used", "used" } },
        { "Left, which no action holds, is typing", { left, returnKey, down }, { "kept", "kept", "used" } },
        { "Ctrl+Z before any typing is the show's and ends it",
          { juce::KeyPress ('z', juce::ModifierKeys::ctrlModifier, 0), typed ('-') }, { "used", "passed" } },
        { "Escape before typing gives the keys back", { escape, typed ('-') }, { "passed", "passed" } },
        { "Escape ends the typing, kept itself", { typed ('-'), escape, returnKey }, { "kept", "kept", "used" } },
        { "Tab ends the typing, kept itself", { typed ('4'), tab, returnKey }, { "kept", "kept", "used" } },
        { "while typing, a show's key is the box's", { typed ('1'), down, returnKey, down }, { "kept", "kept", "kept", "used" } },
        { "a click elsewhere ends it", { typed ('3') }, { "passed" }, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        r.click (LockedRig::valueBox (gain.slider));
        if (c.clickElsewhereFirst)
            r.click (pads.localPointToGlobal (pads.getLocalBounds().getCentre()));
        std::vector<std::string> answers;
        for (const auto& k : c.keys)
            answers.push_back (r.key (k));
        EXPECT_EQ (answers, c.answers);
        r.click (pads.localPointToGlobal (pads.getLocalBounds().getCentre()));
    }
}

/** A press of a table entry's key as JUCE reports it on X11 (a keypad digit as its character). */
juce::KeyPress pressOf (const KeyBinding& binding)
{
    using K = juce::KeyPress;
    const int mods = (binding.ctrl ? juce::ModifierKeys::ctrlModifier : 0) | (binding.shift ? juce::ModifierKeys::shiftModifier : 0);
    const auto k = binding.key;
    if (k >= vk::numpad0 && k <= vk::numpad9)
        return K ('0' + k - vk::numpad0, mods, (juce::juce_wchar) ('0' + k - vk::numpad0));
    if (k >= vk::letterA && k <= vk::letterZ)
        return K (binding.ctrl ? k - 'A' + 'a' : k, mods, 0);
    if (k >= vk::f1 && k <= vk::f12)
        return K (K::F1Key + k - vk::f1, mods, 0);
    if (k == vk::space)
        return K (K::spaceKey, mods, ' ');
    const std::pair<int, int> named[] = { { vk::backspace, K::backspaceKey }, { vk::enter, K::returnKey }, { vk::left, K::leftKey },
                                          { vk::up, K::upKey }, { vk::right, K::rightKey }, { vk::down, K::downKey },
                                          { vk::del, K::deleteKey } };
    for (const auto& [key, code] : named)
        if (k == key)
            return K (code, mods, 0);
    ADD_FAILURE() << "no press for key " << k;
    return {};
}

// Before any typing, every key that the current table binds is the show's and lets the box go: a
// '-' after it is no typing. A key moved onto an action, or off one, follows the table.
TEST (RefusedTyping, AKeyTheTableBindsBeforeTypingIsTheShowsAndLetsGo)
{
    LockedRig r;
    if (! r.display.running())
        GTEST_SKIP() << r.display.problem;
    const auto box = LockedRig::valueBox (byId<GainControl> (r.view, "track-gain").slider);
    int bound = 0;
    for (const auto& binding : r.session->currentPreferences().keys)
    {
        if (binding.key == vk::none)
            continue;
        SCOPED_TRACE (binding.action);
        ++bound;
        r.click (box);
        EXPECT_FALSE (r.view.holdTypedKey (pressOf (binding), binding.key)) << "the box kept a key of the show";
        EXPECT_EQ (r.key (typed ('-')), "passed") << "the box held on after a key of the show";
    }
    EXPECT_EQ (bound, 19);

    auto prefs = r.session->currentPreferences();
    for (auto& binding : prefs.keys)
    {
        if (binding.action == "PAUSE")
            binding.key = vk::left;
        else if (binding.action == "AUTO CUE")
            binding = { binding.action, 'A', true, false };
        else if (binding.action == "NEXT ROW")
            binding.key = vk::none;
    }
    ASSERT_TRUE (r.session->applyPreferences (prefs).ok);
    const std::pair<juce::KeyPress, std::string> rebound[] = {
        { typed (' '), "kept" }, { down, "kept" }, { left, "passed" }, { ctrlA, "passed" },
    };
    for (const auto& [press, answer] : rebound)
    {
        SCOPED_TRACE (press.getTextDescription());
        r.click (box);
        EXPECT_EQ (r.view.holdTypedKey (press, keySourceFor (press).virtualKey) ? "kept" : "passed", answer);
    }
}
} // namespace
} // namespace vantrel
