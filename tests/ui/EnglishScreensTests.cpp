// In English, no window or dialog of the program shows a Japanese text of its own: a walk over
// everything the program puts on the screen (every text drawn, every tooltip, combo item and
// window title), in each state that shows other texts, over a show whose names are Japanese.
#include "app/CdStepGate.h"
#include "ViewTestSupport.h"

#include "audio/output/AdapterRackSupport.h"
#include "platform/AlsaPcmList.h"
#include "session/UiLanguage.h"
#include "support/CdImage.h"
#include "support/JackDummyServer.h"
#include "ui/ProductInfoWindow.h"
#include "ui/RowsList.h"
#include "ui/SettingsPanel.h"

#include <gtest/gtest.h>
#include <limits>
#include <mutex>

namespace vantrel
{
namespace
{
using namespace vantrel::test;
using vantrel::testing::ja;

// Counts a character as Japanese when it falls in one of three Unicode spans: CJK symbols and
// punctuation with hiragana and katakana (U+3000 to U+30FF), the span from CJK extension A to the
// end of the unified ideographs (U+3400 to U+9FFF), and half- and full-width forms (U+FF00 to
// U+FFEF). For example, U+3042 and the full-width U+FF21 count, while U+00E9 does not.
bool isJapanese (juce::juce_wchar c)
{
    return (c >= 0x3000 && c <= 0x30ff) || (c >= 0x3400 && c <= 0x9fff) || (c >= 0xff00 && c <= 0xffef);
}

// True as soon as any one character is Japanese, so an empty string gives false.
bool hasJapanese (const juce::String& text)
{
    for (auto c : text)
        if (isJapanese (c))
            return true;
    return false;
}

/** The texts a component draws, as lines of characters: on this platform's typefaces a glyph's
    number is its character. A line ends where the next glyph is not to its right on the same
    baseline, or where a component's own painting begins or ends. */
class TextRecorder : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    // Renders into `image` as the plain software renderer would, so the walk still paints each
    // window completely while the glyphs are noted on the way.
    explicit TextRecorder (const juce::Image& image) : LowLevelGraphicsSoftwareRenderer (image) {}

    // The transform's translation is taken as the glyph's pen position. Glyphs at (10,20) and then
    // (17,20) join one line, and a glyph that follows at (5,20) or at (30,24) starts a new one.
    void drawGlyph (int glyph, const juce::AffineTransform& t) override
    {
        const juce::Point<float> at (t.getTranslationX(), t.getTranslationY());
        // An empty list also opens the first line, so the default (0,0) in `last` never decides
        // anything for the first glyph.
        if (lines.isEmpty() || at.y != last.y || at.x < last.x)
            lines.add ({});
        lines.getReference (lines.size() - 1) += (juce::juce_wchar) glyph;
        last = at;
        // Forwarded after it is recorded, so the image is painted exactly as it would be without
        // the recorder.
        LowLevelGraphicsSoftwareRenderer::drawGlyph (glyph, t);
    }
    // Nested painting saves and restores state around each component, so breaking there keeps one
    // component's text from running into the next one's on the same baseline.
    void saveState() override     { breakLine(); LowLevelGraphicsSoftwareRenderer::saveState(); }
    void restoreState() override  { breakLine(); LowLevelGraphicsSoftwareRenderer::restoreState(); }

    // Read once `paintEntireComponent` returns; each entry holds the characters of one run of
    // glyphs, with no spaces between them.
    juce::StringArray lines;

private:
    // With x set to the largest float, the next glyph's x is always smaller, so it opens a new
    // line whatever its y.
    void breakLine()  { last = { std::numeric_limits<float>::max(), 0.0f }; }
    juce::Point<float> last;
};

/** Every text on the screen: the lines each visible window draws, and what it would show on
    another state of a control (each combo item, the texts of empty boxes), its tooltips and
    its title. Each as "where: text". */
juce::StringArray screenTexts()
{
    // Lines are collected as "path: text" for controls and as "window (drawn): text" for painted
    // runs, so a failure points at where the text came from.
    juce::StringArray texts;
    // Held in a std::function so the lambda can call itself for the children of each component it
    // visits.
    const std::function<void (juce::Component&, const juce::String&)> controls = [&] (juce::Component& c, const juce::String& where) {
        // A hidden component is skipped together with all its children, since none of them is on
        // the screen.
        if (! c.isVisible())
            return;
        // The path grows by the component ID, or by the name when there is no ID. A child of a
        // window gets a path such as "/output-dialog/audio-apply".
        const auto here = where + "/" + (c.getComponentID().isNotEmpty() ? c.getComponentID() : c.getName());
        // Empty texts are dropped, so controls that show nothing add no lines.
        const auto add = [&] (const juce::String& text) { if (text.isNotEmpty()) texts.add (here + ": " + text); };
        if (auto* tip = dynamic_cast<juce::TooltipClient*> (&c))
            add (tip->getTooltip());
        if (auto* window = dynamic_cast<juce::TopLevelWindow*> (&c))
            add (window->getName());
        if (auto* button = dynamic_cast<juce::Button*> (&c))
            add (button->getButtonText());
        if (auto* label = dynamic_cast<juce::Label*> (&c))
            add (label->getText());
        if (auto* editor = dynamic_cast<juce::TextEditor*> (&c))
            add (editor->getTextToShowWhenEmpty()), add (editor->getText());
        if (auto* box = dynamic_cast<juce::ComboBox*> (&c))
        {
            // Also covers the text shown when nothing is selected and every item of the list,
            // including ones that only appear when the box is opened.
            add (box->getTextWhenNothingSelected());
            for (int i = 0; i < box->getNumItems(); ++i)
                add (box->getItemText (i));
        }
        // Row tooltips come through the list's model, one per row. A list with no model gives
        // none.
        if (auto* list = dynamic_cast<juce::ListBox*> (&c); list != nullptr && list->getModel() != nullptr)
            for (int row = 0; row < list->getModel()->getNumRows(); ++row)
                add (list->getModel()->getTooltipForRow (row));
        for (auto* child : c.getChildren())
            controls (*child, here);
    };

    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
    {
        auto& top = *desktop.getComponent (i);
        // Skips hidden windows and zero-sized ones; an image of that size cannot be made to paint
        // into.
        if (! top.isVisible() || top.getWidth() <= 0 || top.getHeight() <= 0)
            continue;
        // A cleared ARGB image the size of the window. Only the glyph calls matter here, not the
        // pixels.
        const juce::Image image (juce::Image::ARGB, top.getWidth(), top.getHeight(), true);
        TextRecorder recorder (image);
        juce::Graphics g (recorder);
        // Passing true paints the window as if fully opaque, so a fading window still reports its
        // text.
        top.paintEntireComponent (g, true);
        for (const auto& line : recorder.lines)
            texts.add (top.getName() + " (drawn): " + line);
        // The walk starts with an empty path, so every control path begins with "/".
        controls (top, {});
    }
    // The text of the current modal menu is added once per call, so open menus are checked as
    // well.
    texts.add ("menu: " + modalMenuText());
    return texts;
}

/** The texts of `texts` that hold a Japanese character once every operator's text is taken out
    (compared without white space: a drawn line carries none). */
juce::StringArray japaneseOf (const juce::StringArray& texts, const juce::StringArray& operators)
{
    // Each text is checked only after the operator's own texts are removed from it, so their names
    // do not count as the program's.
    juce::StringArray found;
    for (const auto& text : texts)
    {
        // Blanks go from both sides because drawn lines carry none. "setlist: 夜の部 memo" becomes
        // "setlist:夜の部memo", then loses "夜の部", which leaves no Japanese.
        auto rest = text.removeCharacters (" \t\n");
        for (const auto& own : operators)
            rest = rest.replace (own.removeCharacters (" \t\n"), "");
        if (hasJapanese (rest))
            found.add (text);
    }
    return found;
}

/** The shipped configuration's parts over a show whose names the operator typed in Japanese:
    audio through a private JACK server (and null PCMs declared to ALSA), the rack with the test
    gain plug-in in slot 1, an importer whose drive shows `cues`. Built in English. */
struct EnglishRig : ViewRig
{
    // Started in `start()`. The saved device settings name JACK, so the session's output opens on
    // this server.
    JackDummyServer jack;
    // Its plug-in folder becomes the rack's only search folder.
    RackProfile plugins;
    // Holds the ".asoundrc" with the test PCMs and is made HOME and XDG_CONFIG_HOME while the rig
    // lives.
    testing::TempFolder alsa { "alsa-pcms" };
    // Guards `cues`: the importer's drive list reads it under this lock, and the disc scene writes
    // it under the same lock.
    std::mutex mutex;
    std::vector<juce::String> cues;
    // Shared with the importer's step callback, which keeps its own copy alive. A scene can hold
    // the import at a named step.
    std::shared_ptr<CdStepGate> gate = std::make_shared<CdStepGate>();
    std::vector<std::pair<std::string, std::string>> saved;   // the environment before the PCMs'
    std::string damagedRow;                                   // a row whose file is cut short

    // What the operator typed or named: they stay as typed.
    const juce::StringArray typed { ja ("本番"), ja ("夜の部"), ja ("開演ベル"), ja ("拍手"), ja ("幕間の合図"), ja ("休憩は十五分") };
    // The language box offers each language under its own name, so either reader finds theirs.
    const juce::StringArray languageNames { ja ("日本語") };

    // Order matters: English is set first, the PCMs and the JACK server come next, then HOME
    // points at them and ALSA rereads its configuration. The rack and output files are written
    // before the session is made, because it reads them then. Any failure returns false, which the
    // test asserts on.
    bool start()
    {
        // An earlier session is dropped before the language and the configuration change beneath
        // it.
        session.reset();
        setUiLanguage (true);
        if (! testing::writeBytes (alsa / ".asoundrc", "pcm.vantrel_stage { type null; hint { show on } }\n"
                                                      "pcm.vantrel_broken { type hw; card VantrelAbsent; hint { show on } }\n") || ! jack.start())
            return false;
        for (const char* name : { "HOME", "XDG_CONFIG_HOME" })
        {
            // A variable that was unset is saved as an empty string, and the destructor writes it
            // back as empty.
            saved.emplace_back (name, std::getenv (name) != nullptr ? std::getenv (name) : "");
            if (! platform::setEnvironmentVariable (name, alsa.path().getFullPathName().toStdString()))
                return false;
        }
        platform::reloadAlsaConfiguration();
        // An empty uid means the gain plug-in could not describe itself, and start fails at the
        // check below.
        const auto uid = gainPluginState (1.0f).uid;
        RackConfigContents rack;
        rack.searchFolders = { plugins.pluginFolder().getFullPathName() };
        rack.slots[0] = { uid, gainPluginName, "Orvane Test", "", "", true };
        // The device settings name JACK's system port, so the session starts on the private server
        // rather than on ALSA.
        if (uid.isEmpty() || ! writeRackConfig (rig.local().getChildFile ("master-vst.json"), rack).ok
            || ! writeOutputDeviceSettings (rig.deviceFile(), { "JACK", "system", "JACK:system", 0.0, 0, 0 }).ok)
            return false;
        rig.options.workerExecutable = realWorker();
        CdImportSetup setup;
        // Returns a copy of `cues` taken under the lock. It stays empty, and so shows no drive,
        // until the disc scene fills it.
        setup.drives.list = [this] { std::lock_guard<std::mutex> lock (mutex); return cues; };
        // A 20 ms poll lets a newly written disc image show up quickly as a drive.
        setup.listIntervalMs = 20;
        // Every import step passes through the gate. The importing scene holds "ripped 1" so that
        // the import stays in progress while the screen is read.
        setup.afterStep = [g = gate] (const juce::String& step) { g->pass (step); };
        rig.options.cdImportSetup = setup;
        session = rig.make (true);

        // A folder holding a playlist with a memo; a row with a note; a pad.
        if (! session->addTreeFolder (typed[0].toStdString(), {}))
            return false;
        const auto damaged = writeTone (rig.media(), "Damaged.wav", 2.0, 0.2f);
        juce::MemoryBlock bytes;
        // A 2 s tone is cut to 60 % of its bytes (1000 bytes would become 600), so the file is
        // there but cannot decode in full. The damaged-file scene relies on this.
        if (! damaged.loadFileAsData (bytes) || ! damaged.replaceWithData (bytes.getData(), bytes.getSize() * 6 / 10))
            return false;
        // Three rows: the tone with a typed name, "Walk-in" and the damaged file. That last one is
        // why `damagedRow` is rows[2].
        auto show = playlistOf (typed[1].toStdString(), { writeTone (rig.media(), typed[2] + ".wav", 2.0, 0.2f),
                                                         writeTone (rig.media(), "Walk-in.wav", 2.0, 0.2f), damaged });
        damagedRow = show.rows[2].id;
        show.folderId = session->catalogState().document.folders.back().id;
        show.memo = typed[5].toStdString();
        show.rows[1].note = typed[4].toStdString();
        // Pad (1,1) gets a file with a typed name, so the pad's label shows operator text.
        session->assignPad (1, 1, writeTone (rig.media(), typed[3] + ".wav", 1.0, 0.2f));
        // Pad jobs are finished before the view is built, so the pads are drawn as assigned.
        if (! addAndOpen (*session, show) || ! finishPadJobs (*session))
            return false;

        makeView().setBounds (0, 0, 1380, 860);
        view->addToDesktop (0);
        view->setVisible (true);
        // The window must be mapped and focused before the output can be waited on and menus can
        // open.
        if (! waitUntilMapped (*view, display))
            return false;
        focusWindow (display, *view);
        return settle ([&] { return session->isOutputOpen(); });
    }
    // The gate is released first so that no held import step is left waiting. The view goes before
    // the session it was built over, and the environment is put back last.
    ~EnglishRig()
    {
        gate->release();
        setUiLanguage (false);
        view.reset();
        session.reset();
        for (const auto& [name, value] : saved)
            platform::setEnvironmentVariable (name, value);
        // Rereading makes later tests in the process see ALSA without the test PCMs.
        platform::reloadAlsaConfiguration();
    }

    // Each pass ticks the session and refreshes the view before checking. With a condition that is
    // always true, it still runs at least one tick and refresh.
    bool settle (std::function<bool()> holds)
    {
        return runMessagesUntil ([&] { session->tick(); view->refresh(); return holds(); });
    }
    // A menu counts as up once its text holds the "; " separator, which means more than one entry.
    static bool menuUp()  { return runMessagesUntil ([] { return modalMenuText().contains ("; "); }); }
    // Only a modal AlertWindow counts, so another modal component does not satisfy a scene that
    // waits for a dialog.
    static bool modalUp()  { return runMessagesUntil ([] { return dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent()) != nullptr; }); }
    // Clicks through the view's peer at the centre of `c` on the screen, then waits for a menu.
    bool rightClick (juce::Component& c)  { PeerPointer (*view).click (c.getScreenBounds().getCentre(), true); return menuUp(); }
    void click (const char* id)  { byId<juce::Button> (*view, id).triggerClick(); runPendingMessages(); }
    RowComponent& row (int i)  { return dynamic_cast<RowComponent&> (*byId<juce::ListBox> (*view, "setlist").getComponentForRowNumber (i)); }
    juce::Component& windowPart (const char* window, const char* id)  { return byId<juce::Component> (*view->window (window), id); }

    /** Closes menus and dialogs (each answered as Escape would) and hides the view's windows. */
    void putAway()
    {
        // Repeats until no component is modal and the view's own dialog flag has cleared.
        runMessagesUntil ([this] {
            juce::PopupMenu::dismissAllActiveMenus();
            if (auto* modal = juce::Component::getCurrentlyModalComponent())
                modal->exitModalState (0);
            // The view hears that its dialog or menu went in the modal's callback, a message
            // after the modal state ended; until then it refuses the next scene's dialog.
            return juce::Component::getCurrentlyModalComponent() == nullptr && ! view->flags().dialogOpen;
        });
        // These windows are hidden, not destroyed, so the next scene finds them as the program
        // left them.
        for (const char* id : { "eq-window", "vst-window", "settings-window", "cd-window" })
            if (auto* window = dynamic_cast<juce::DocumentWindow*> (view->window (id)))
                window->setVisible (false);
        // The product information window belongs to the settings panel and is hidden separately.
        if (auto* settings = view->window ("settings-window"))
            if (auto* about = byId<SettingsPanel> (*settings, "settings-panel").productInfo())
                about->setVisible (false);
        // The view's fold and edit states return to their starting values, because several scenes
        // turn them on.
        view->flags().libraryShown = view->flags().dynamicsOpen = view->flags().padEditMode = false;
        session->stop (true);
        session->stop (false);
        // Scenes that work the lock assume it starts off. For example, the release confirmation
        // turns it on and then clicks "lock".
        if (session->isLiveLockOn())
            session->toggleLiveLock();
        // One tick and refresh so the screen shows the reset state before the next scene.
        settle ([] { return true; });
        focusWindow (display, *view);   // a menu of an application without the focus closes at once
    }
};

TEST (EnglishScreens, NoWindowOrDialogShowsAJapaneseTextOfItsOwnAndTheOperatorsTextsStayAsTyped)
{
    // Built in English only when `start()` runs; before that, nothing of the program is on screen.
    EnglishRig r;
    if (! r.display.running() || ! JackDummyServer::installed())
        GTEST_SKIP() << "no private display or no jackd: " << r.display.problem;
    // The gain plug-in must be built, or the rack scene cannot load slot 1.
    ASSERT_TRUE (r.plugins.ready());
    ASSERT_TRUE (r.start()) << r.jack.lastError() << " " << (r.session != nullptr ? r.session->statusText() : juce::String());
    auto& v = *r.view;
    auto& s = *r.session;

    // Each scene puts the program in a state that shows texts of its own; it answers whether the
    // state was reached.
    struct Scene
    {
        // Given to SCOPED_TRACE, so a failure names the state that showed the text.
        const char* name;
        // Puts the program into the state and answers whether it got there. It runs after
        // `putAway`.
        std::function<bool()> show;
    };
    // Order matters beyond `putAway`. The disc scene leaves `cues` set for the two CD scenes after
    // it, and the importing scene leaves the gate held until the first output dialog scene
    // releases it.
    const std::vector<Scene> scenes {
        { "main screen", [&] { return true; } },
        { "main screen folded out, pads in edit mode, LIVE LOCK on", [&] {
              v.flags().dynamicsOpen = v.flags().padEditMode = true;
              s.toggleLiveLock();
              return r.settle ([&] { return s.isLiveLockOn(); });
          } },
        { "a track playing, paused, with the next READY", [&] {
              // `&&` runs the pause only once GO has set a main cue; the comma then settles once
              // more and gives the result of that settle.
              return r.settle ([&] { s.go(); return s.cueState().main.has_value(); }) && (s.togglePause(), r.settle ([] { return true; }));
          } },
        { "library, nothing chosen", [&] { r.click ("library-button"); return r.settle ([&] { return v.flags().libraryShown; }); } },
        { "library, one file chosen", [&] {
              r.click ("library-button");
              auto& items = byId<juce::ListBox> (v, "library-items");
              // Waits for at least three library rows, then selects one. The comma makes the
              // selection count as reached.
              return r.settle ([&] { return items.getModel()->getNumRows() >= 3; }) && (items.selectRow (0), true);
          } },
        { "library, two files chosen", [&] {
              r.click ("library-button");
              auto& items = byId<juce::ListBox> (v, "library-items");
              // Rows 0 and 1 are selected together, which shows the texts for a multiple choice.
              return r.settle ([&] { return items.getModel()->getNumRows() >= 3; }) && (items.selectRangeOfRows (0, 1), true);
          } },
        { "library's add dialog", [&] {
              r.click ("library-button");
              auto& items = byId<juce::ListBox> (v, "library-items");
              r.settle ([&] { return items.getModel()->getNumRows() >= 3; });
              items.selectRow (1);
              r.settle ([] { return true; });
              byId<juce::Button> (v, "library-add").triggerClick();
              return r.modalUp();
          } },
        { "library's row menu", [&] {
              r.click ("library-button");
              auto& items = byId<juce::ListBox> (v, "library-items");
              r.settle ([&] { return items.getModel()->getNumRows() >= 3; });
              // Right-clicks the centre of row 0, turned from list to screen coordinates.
              PeerPointer (v).click (items.localPointToGlobal (items.getRowPosition (0, true).getCentre()), true);
              return r.menuUp();
          } },
        { "tree's add menu", [&] { r.click ("add-playlist-folder"); return r.menuUp(); } },
        { "name dialog of a new playlist", [&] {
              r.click ("add-playlist-folder");
              return r.menuUp() && chooseInModalMenu (ja ("Add playlist…")) && r.modalUp();
          } },
        { "tree's menu and its move-to menu", [&] {
              auto& tree = byId<juce::ListBox> (v, "playlists");
              PeerPointer (v).click (tree.localPointToGlobal (tree.getRowPosition (1, true).getCentre()), true);
              // Opens the submenu and waits until its own entry, "Top level", is in the menu text.
              return r.menuUp() && chooseInModalMenu ("Move to") && runMessagesUntil ([] { return modalMenuText().contains ("Top level"); });
          } },
        { "tree's delete confirmation", [&] {
              auto& tree = byId<juce::ListBox> (v, "playlists");
              PeerPointer (v).click (tree.localPointToGlobal (tree.getRowPosition (1, true).getCentre()), true);
              return r.menuUp() && chooseInModalMenu (ja ("Delete playlist…")) && r.modalUp();
          } },
        { "row menu", [&] { return r.rightClick (r.row (0).numberLabel); } },
        { "row removal confirmation", [&] {
              return r.rightClick (r.row (0).numberLabel) && chooseInModalMenu (ja ("Remove from playlist…")) && r.modalUp();
          } },
        { "menu of an empty pad in edit mode", [&] { v.flags().padEditMode = true; r.click ("pad-2"); return r.menuUp(); } },
        { "menu of an assigned pad and its name dialog", [&] {
              v.flags().padEditMode = true;
              r.click ("pad-1");
              return r.menuUp() && chooseInModalMenu (ja ("Rename display label…")) && r.modalUp();
          } },
        { "LIVE LOCK release confirmation", [&] { s.toggleLiveLock(); r.click ("lock"); return r.modalUp(); } },
        { "quit confirmation", [&] { s.toggleLiveLock(); v.requestQuit ([] {}); return r.modalUp(); } },
        { "master EQ", [&] { v.openEq ("@master"); return v.window ("eq-window") != nullptr; } },
        { "playlist EQ", [&] { r.click ("playlist-eq"); return v.window ("eq-window") != nullptr; } },
        { "track EQ under LIVE LOCK", [&] {
              r.row (0).eqButton.triggerClick();
              s.toggleLiveLock();
              // Both must hold: the EQ window opened from row 0, and the lock turned on
              // afterwards.
              return r.settle ([&] { return v.window ("eq-window") != nullptr && s.isLiveLockOn(); });
          } },
        { "VST window with a loaded and an empty slot", [&] {
              r.click ("vst-rack");
              return r.settle ([&] {
                  // Waits until slot 0 has loaded, no scan is running and the rack is idle, so its
                  // window shows its settled texts.
                  const auto status = s.audioAdapter().rack().status();
                  return status.slots[0].loaded && ! status.scanning && ! s.audioAdapter().rack().isBusy();
              });
          } },
        { "settings window", [&] { r.click ("settings"); return v.window ("settings-window") != nullptr; } },
        { "product information", [&] {
              r.click ("settings");
              byId<juce::Button> (*v.window ("settings-window"), "settings-about").triggerClick();
              return runMessagesUntil ([] { return true; });
          } },
        { "CD window without a disc", [&] { r.click ("cd-import"); return v.window ("cd-window") != nullptr; } },
        { "CD window with a disc", [&] {
              // Writes an image of two audio tracks and offers its cue sheet as a drive. The Start
              // button becomes enabled once the poll has found it.
              const auto cue = writeCdImage (r.rig.profile / "disc", { { cdAudio (1, 150), cdAudio (2, 188) }, 0, {} }).cue;
              { std::lock_guard<std::mutex> lock (r.mutex); r.cues = { cue.getFullPathName() }; }
              r.click ("cd-import");
              auto& start = r.windowPart ("cd-window", "cd-start");
              return runMessagesUntil ([&] { return start.isEnabled(); });
          } },
        { "CD window under LIVE LOCK", [&] {
              s.toggleLiveLock();
              r.click ("cd-import");
              auto& start = r.windowPart ("cd-window", "cd-start");
              // Under the lock, the window shows with Start disabled.
              return runMessagesUntil ([&] { return ! start.isEnabled(); });
          } },
        { "CD window importing", [&] {
              r.click ("cd-import");
              // Held before Start is clicked, so the import stops at that step with Cancel
              // enabled.
              r.gate->hold ("ripped 1");
              auto& start = byId<juce::Button> (*v.window ("cd-window"), "cd-start");
              runMessagesUntil ([&] { return start.isEnabled(); });
              start.triggerClick();
              auto& cancel = r.windowPart ("cd-window", "cd-cancel");
              return runMessagesUntil ([&] { return r.gate->isReached() && cancel.isEnabled(); });
          } },
        { "output dialog on JACK", [&] {
              // Lets the held import go on, then waits until the session allows an output change
              // before opening the dialog.
              r.gate->release();
              r.settle ([&] { return s.canChangeOutput(); });
              r.click ("output-device");
              return v.window ("output-dialog") != nullptr;
          } },
        { "output dialog with ALSA chosen", [&] {
              r.click ("output-device");
              auto& type = byId<juce::ComboBox> (*v.window ("output-dialog"), "audio-output-mode");
              // Every mode whose text starts with "ALSA" is selected in turn, so the last such
              // item wins.
              for (int i = 0; i < type.getNumItems(); ++i)
                  if (type.getItemText (i).startsWith ("ALSA"))
                      type.setSelectedId (type.getItemId (i), juce::sendNotificationSync);
              byId<juce::Button> (*v.window ("output-dialog"), "audio-apply").triggerClick();
              return type.getText().startsWith ("ALSA");
          } },
        { "main screen with the playlist and pads folded in and the memo out", [&] {
              r.click ("dynamics-fold");
              for (auto* c : v.getChildren())
                  if (auto* b = dynamic_cast<juce::TextButton*> (c); b != nullptr && (b->getButtonText().startsWith ("Memo") || b->getButtonText() == juce::String::fromUTF8 ("‹")))
                      b->triggerClick();
              return r.settle ([] { return true; });
          } },
        { "a damaged file at READY", [&] {
              // Waits until the damaged row's media is loaded and marked failed, so its warning is
              // on screen.
              return s.selectReady (r.damagedRow) && r.settle ([&] {
                  const auto media = s.audioAdapter().loadedMedia (r.damagedRow);
                  return media != nullptr && media->failed();
              });
          } },
        { "output dialog after an ALSA device failed to open", [&] {
              r.click ("output-device");
              auto& dialog = *v.window ("output-dialog");
              auto& type = byId<juce::ComboBox> (dialog, "audio-output-mode");
              for (int i = 0; i < type.getNumItems(); ++i)
                  if (type.getItemText (i).startsWith ("ALSA"))
                      type.setSelectedId (type.getItemId (i), juce::sendNotificationSync);
              auto& device = byId<juce::ComboBox> (dialog, "audio-output-endpoint");
              // Picks the PCM declared on an absent card, so applying it fails and the dialog
              // shows ALSA's error.
              for (int i = 0; i < device.getNumItems(); ++i)
                  if (device.getItemText (i).contains ("vantrel_broken"))
                      device.setSelectedId (device.getItemId (i), juce::sendNotificationSync);
              byId<juce::Button> (dialog, "audio-apply").triggerClick();
              auto& result = byId<juce::Label> (dialog, "audio-apply-result");
              // The result label changes asynchronously after Apply; the wait ends once it names
              // ALSA.
              return runMessagesUntil ([&] { return result.getText().contains ("ALSA"); });
          } },
    };

    juce::StringArray everything;
    for (const auto& scene : scenes)
    {
        SCOPED_TRACE (scene.name);
        // Every scene starts from the main screen, unlocked, with nothing modal open.
        r.putAway();
        ASSERT_TRUE (scene.show()) << modalMenuText() << " " << s.statusText();
        // Lets repaints and callbacks queued by the scene run, so the walk reads what is really
        // shown.
        runPendingMessages();
        const auto texts = screenTexts();
        everything.addArray (texts);
        juce::StringArray exempt (r.typed);
        exempt.addArray (r.languageNames);
        // Comparing with "" puts every offending line in the failure message.
        EXPECT_EQ (japaneseOf (texts, exempt).joinIntoString ("\n"), "");
    }
    // Closes the last scene's dialog before the planted check below draws the screen again.
    r.putAway();

    // The warnings of the last two scenes were there, in English (a drawn line has no blanks).
    for (const juce::String warning : { "Audio decoding failed", "The ALSA device could not be opened:" })
        EXPECT_TRUE (everything.joinIntoString ("\n").removeCharacters (" ").contains (warning.removeCharacters (" "))) << warning;

    // The operator's texts were on the screen as typed.
    for (const auto& own : r.typed)
        EXPECT_TRUE (everything.joinIntoString ("\n").removeCharacters (" ").contains (own)) << own;

    // A label and a heading of the program's own left in Japanese are caught.
    juce::Label planted ("planted", ja ("未翻訳の見出し"));
    struct Heading : juce::Component
    {
        // Drawn through Graphics only, so no control reports it; only the recorder can find it.
        void paint (juce::Graphics& g) override  { g.drawText (juce::String::fromUTF8 ("描画だけの文字"), getLocalBounds(), juce::Justification::centred); }
    } heading;
    planted.setBounds (400, 400, 200, 24);
    heading.setBounds (400, 430, 200, 24);
    v.addAndMakeVisible (planted);
    v.addAndMakeVisible (heading);
    // Only the typed names are exempt here, and both planted texts must appear among what is
    // found. That shows the walk catches text held by a control and text that is only painted.
    const auto caught = japaneseOf (screenTexts(), r.typed).joinIntoString ("\n");
    EXPECT_TRUE (caught.contains (ja ("未翻訳の見出し")) && caught.contains (ja ("描画だけの文字"))) << caught;
}
} // namespace
} // namespace vantrel
