// The main view's input: key shortcuts with held keys, the mouse-wheel binding and the view's
// confirmation and text dialogs.

#include "ui/ViewImpl.h"

#include "session/CatalogValidation.h"
#include "session/UiText.h"

#include <algorithm>
#include <cmath>

namespace vantrel
{
namespace
{
/** The number at the end of an action name ("PAD 7" gives 7; a '-' before the digits makes it
    negative); 0 without trailing digits. */
int trailingNumber (const juce::String& action)
{
    // Scans back over the trailing digits, so `start` ends on the first digit of the run. For "PAD
    // 7" (length 5), start becomes 4 and the value is 7. For "PAD -3", the '-' just before "3"
    // makes it -3. For "PAD", start equals the length and the result is 0.
    int start = action.length();
    while (start > 0 && juce::CharacterFunctions::isDigit (action[start - 1]))
        --start;
    if (start == action.length())
        return 0;
    const int value = action.substring (start).getIntValue();
    return start > 0 && action[start - 1] == '-' ? -value : value;
}

/** The first entry of the key table that binds this key with exactly these modifiers; null
    when none does. */
const KeyBinding* bindingFor (const std::vector<KeyBinding>& keys, int virtualKey, bool ctrl, bool shift)
{
    // Entries with key 0 never match, so an unbound entry cannot catch a virtual key of 0. The
    // first match wins, so a later entry with the same key and modifiers is never reached.
    for (const auto& entry : keys)
        if (entry.key != 0 && entry.key == virtualKey && entry.ctrl == ctrl && entry.shift == shift)
            return &entry;
    return nullptr;
}

// Only these four actions act on auto-repeat; handleShortcut swallows the repeats of every other
// action.
bool isRepeatable (const juce::String& action)
{
    return action == "SEEK BACK" || action == "SEEK FORWARD" || action == "PREVIOUS ROW" || action == "NEXT ROW";
}
} // namespace

// ---- shortcuts ----------------------------------------------------------------------------------

bool VantrelView::acceptsShortcuts() const
{
    if (impl->dialogs.isOpen() || impl->flags.quitPending)
        return false;
    if (juce::Component::getCurrentlyModalComponent() != nullptr)
        return false;
    return ! textInputActive();
}

bool VantrelView::handleShortcut (int virtualKey, bool isRepeat, bool ctrl, bool shift)
{
    // Emptying the held list here means a key that was down when a dialog, modal or quit took over
    // is not counted as held afterwards. Its later auto-repeats are then swallowed instead of
    // acting.
    if (! acceptsShortcuts())
    {
        heldKeys.clear();
        return false;
    }
    auto& c = coordinator;
    // The key table is read from the current preferences on every press, so a changed binding
    // applies from the next key.
    const auto* binding = bindingFor (c.currentPreferences().keys, virtualKey, ctrl, shift);
    if (binding == nullptr)
        return false;
    const auto action = binding->action;
    // With the library panel in place of the rows area these three actions leave the key unhandled
    // (false) instead of consuming it.
    if (impl->flags.libraryShown && (action == "GO" || action == "PREVIOUS ROW" || action == "NEXT ROW"))
        return false;

    // A repeat acts only if a fresh press put its key in the held list and its action is
    // repeatable. Holding SEEK FORWARD seeks 5 s per repeat, while holding GO fires once and
    // counts each repeat in swallowedRepeats. A second fresh press of a key already listed acts
    // again without a duplicate entry.
    const bool held = std::find (heldKeys.begin(), heldKeys.end(), virtualKey) != heldKeys.end();
    if (isRepeat)
    {
        if (! held || ! isRepeatable (action))
        {
            ++swallowedRepeats;
            return true;
        }
    }
    else if (! held)
    {
        heldKeys.push_back (virtualKey);
    }

    // Read once before dispatch; only PLAYLIST EQ uses it, and it does nothing when no playlist is
    // open.
    const auto openPlaylist = c.catalogState().document.current;
    // The first matching test wins, so the order matters. PAD STOP is tested before the "PAD "
    // prefix, and PAD MUTE and PAD PANEL are excluded from that prefix so they reach their own
    // branches. DELETE and REDO match by prefix. ZOOM IN lowers the zoom value by one and ZOOM OUT
    // raises it.
    if (action == "GO")                 c.go();
    else if (action == "PAUSE")         c.togglePause();
    else if (action == "PAD STOP")      c.stopAllPads();
    else if (action.startsWith ("PAD ") && action != "PAD MUTE" && action != "PAD PANEL")
                                        c.triggerPad (trailingNumber (action));
    else if (action.startsWith ("DELETE")) impl->rowsColumn.deleteSelected();
    else if (action == "UNDO")          c.undoRedo (false);
    else if (action.startsWith ("REDO")) c.undoRedo (true);
    else if (action == "PREVIOUS ROW")  c.moveReady (-1);
    else if (action == "NEXT ROW")      c.moveReady (1);
    else if (action == "SEEK BACK")     c.seekMain (-5.0, false);
    else if (action == "SEEK FORWARD")  c.seekMain (5.0, false);
    else if (action == "MAIN STOP")     c.stop (true);
    else if (action == "OUT STOP")      c.stop (false);
    else if (action == "AUTO CUE")      c.toggleAutoCue();
    else if (action == "AUTO READY")    c.toggleAutoReady();
    else if (action == "REPEAT")        c.cycleRepeat();
    else if (action == "LIVE LOCK")     impl->transport.clickLiveLock();
    else if (action == "MASTER EQ")     openEq ("@master");
    else if (action == "PLAYLIST EQ")
    {
        if (! openPlaylist.empty())
            openEq ("@playlist:" + juce::String::fromUTF8 (openPlaylist.c_str()));
    }
    else if (action == "VST")           openMasterVst();
    else if (action == "ZOOM IN")       c.setZoom (c.catalogState().ui.zoom - 1);
    else if (action == "ZOOM OUT")      c.setZoom (c.catalogState().ui.zoom + 1);
    else if (action == "PAD MUTE")      c.setPadMute (! c.isPadMuteOn());
    else if (action == "PLAYLIST PANEL") c.togglePlaylistPanel();
    else if (action == "PAD PANEL")     c.togglePadPanel();
    else if (action == "MEMO PANEL")    c.toggleMemoPanel();
    else if (action == "LIMITER")       c.setLimiterEnabled (! c.isLimiterOn());
    // A bound action that no branch names still refreshes and consumes the key.
    refresh();
    return true;
}

void VantrelView::releaseHeldKey (int virtualKey)
{
    // A release of any of these four codes empties the whole held list instead of removing one
    // entry.
    if (virtualKey == 16 || virtualKey == 17 || virtualKey == 18 || virtualKey == 229)
    {
        heldKeys.clear();
        return;
    }
    // Erase-remove drops every copy of the key; a key not in the list leaves it unchanged.
    heldKeys.erase (std::remove (heldKeys.begin(), heldKeys.end(), virtualKey), heldKeys.end());
}

void VantrelView::clearHeldKeys() { heldKeys.clear(); }

bool VantrelView::holdTypedKey (const juce::KeyPress& key, int virtualKey)
{
    auto& m = *impl;
    // The dialog host gets the first claim on a typed key; when it keeps the key the refusal guard
    // is not consulted.
    if (m.dialogs.keepTypedKey (key))
        return true;
    // With a dialog up or a quit pending, any armed refusal is disarmed before the key is offered
    // to the guard.
    if (m.dialogs.isOpen() || m.flags.quitPending)
        m.refusedTyping.disarm();
    const auto mods = key.getModifiers();
    // True when this key, with its ctrl and shift state, is bound to a shortcut; the guard
    // receives this with the key.
    const bool showKey = bindingFor (coordinator.currentPreferences().keys, virtualKey, mods.isCtrlDown(), mods.isShiftDown()) != nullptr;
    return m.refusedTyping.keep (key, showKey);
}

void VantrelView::windowLostKeyboard() { impl->refusedTyping.disarm(); }

void VantrelView::Impl::refuseTyping (juce::Component& box, const juce::String& reason)
{
    // The reason is captured by value, so the callback can set the status line and refresh long
    // after the caller's string is gone.
    refusedTyping.arm (box, [this, reason]
    {
        coordinator.setStatus (reason);
        view.refresh();
    });
}

bool VantrelView::Impl::refuseEditAt (juce::Component* pressed)
{
    if (pressed == nullptr)
        return false;
    juce::String reason;
    // Once a section gives a reason the later sections are not asked, so the first section's
    // refusal wins.
    for (auto* section : sections())
        if (reason.isEmpty())
            reason = section->editRefusal (*pressed);
    if (reason.isEmpty())
        return false;
    refuseTyping (*pressed, reason);
    return true;
}

// ---- the wheel ----------------------------------------------------------------------------------

juce::Component* VantrelView::wheelTarget() const { return impl->wheelTarget.getComponent(); }

bool VantrelView::wheelStepsReady() const { return impl->readyWheel; }

void VantrelView::bindWheelTarget (juce::Component* pressed)
{
    auto& m = *impl;
    // Walks from the pressed component up toward the view. Reaching the view, or passing through a
    // text editor, ends the walk and falls through to a plain release, so such a click leaves
    // nothing bound.
    for (auto* c = pressed; c != nullptr; c = c->getParentComponent())
    {
        if (c == this)
            break;
        if (dynamic_cast<juce::TextEditor*> (c) != nullptr)
            break;
        if (auto* gain = dynamic_cast<GainControl*> (c))
        {
            // The innermost gain control on the path wins. The old binding is released first so at
            // most one target is marked active; a disabled or hidden control then leaves nothing
            // bound.
            releaseWheelTarget();
            if (! gain->isEnabled() || ! gain->isVisible())
                return;
            m.wheelTarget = gain;
            // The control's "wheel-binding" property at bind time; validateWheelTarget drops the
            // binding once the property differs.
            m.wheelBinding = gain->getProperties()["wheel-binding"];
            gain->setWheelActive (true);
            return;
        }
        if (m.rowsColumn.isRowsList (c))
        {
            releaseWheelTarget();
            // Clicking the rows list while the library is shown only releases the binding.
            if (m.flags.libraryShown)
                return;
            m.readyWheel = true;
            m.rowsColumn.markReadyWheel (true);
            return;
        }
    }
    releaseWheelTarget();
}

void VantrelView::releaseWheelTarget()
{
    auto& m = *impl;
    if (auto* target = m.wheelTarget.getComponent())
        target->setWheelActive (false);
    m.wheelTarget = nullptr;
    m.readyWheel = false;
    m.wheelBinding = juce::var();
    // Clearing the fractional remainder makes each new binding start counting notches from zero.
    m.wheelResidual = 0.0;
    m.rowsColumn.markReadyWheel (false);
}

void VantrelView::validateWheelTarget()
{
    auto& m = *impl;
    if (auto* target = m.wheelTarget.getComponent())
    {
        // Any text field with the focus takes the wheel's binding away, not only the control's own.
        if (! target->isShowing() || ! target->isEnabled() || textInputActive()
            || target->getProperties()["wheel-binding"] != m.wheelBinding)
            releaseWheelTarget();
    }
    else if (m.readyWheel && (! m.rowsColumn.rowsListShowing() || m.flags.libraryShown || textInputActive()))
    {
        // The rows-list binding has no component to check, so it is judged by state: the list must
        // still show, the library must be hidden and no text field may have the focus.
        releaseWheelTarget();
    }
}

bool VantrelView::handleWheel (double notches)
{
    auto& m = *impl;
    // Validating first means a stale binding is never driven.
    validateWheelTarget();
    // Returning false leaves the wheel event to its ordinary handling when nothing is bound.
    if (! m.readyWheel && m.wheelTarget == nullptr)
        return false;
    if (! isShowing() || isCurrentlyBlockedByAnotherModalComponent())
    {
        releaseWheelTarget();
        return false;
    }
    // A non-finite or zero delta is consumed without changing anything.
    if (! std::isfinite (notches) || notches == 0.0)
        return true;
    // Fractional notches accumulate. A residual of 0.4 plus 0.3 gives 0.7, which is 0 steps and is
    // kept; a further 0.5 gives 1.2, which is one step leaving 0.2. A turn the other way discards
    // the remainder: 0.2 and then -0.5 gives -0.5, not -0.3. The clamp caps a single burst at 20
    // steps. Truncation toward zero turns -1.7 into -1 with -0.7 kept.
    const bool opposite = (m.wheelResidual < 0.0 && notches > 0.0) || (m.wheelResidual > 0.0 && notches < 0.0);
    const double residual = juce::jlimit (-20.0, 20.0, (opposite ? 0.0 : m.wheelResidual) + notches);
    const int steps = (int) residual;   // toward zero
    if (steps == 0)
    {
        m.wheelResidual = residual;
        return true;
    }
    m.wheelResidual = residual - steps;
    if (auto* target = m.wheelTarget.getComponent())
        target->applyWheelStep ((float) steps);
    else
        coordinator.moveReady (-steps);
    refresh();
    return true;
}

// ---- dialogs and windows: all opened by the dialog host ---------------------------------------

void VantrelView::confirm (const juce::String& text, std::function<void()> onOk)
{
    // The dialog host does nothing while a dialog is already up.
    impl->dialogs.confirm (text, std::move (onOk));
}

void VantrelView::textDialog (const juce::String& title, const juce::String& label, const juce::String& initialText,
                              std::function<void (juce::String)> onText, bool nameRequired, const juce::String& message)
{
    impl->dialogs.textDialog (title, label, initialText, std::move (onText), nameRequired, message);
}

void VantrelView::chooseFiles (bool multiple, std::function<void (juce::Array<juce::File>)> onChosen)
{
    impl->dialogs.chooseFiles (multiple, std::move (onChosen));
}

juce::Component* VantrelView::window (const juce::String& id) const { return impl->dialogs.window (id); }

void VantrelView::openSettingsWindow()
{
    // Inline edits are committed before the window opens, so what was typed is kept.
    commitPendingEdits();
    impl->dialogs.openSettingsWindow();
}

void VantrelView::openMasterVst()
{
    // Checked before committing: with a dialog up nothing happens, and open inline edits stay
    // open.
    if (impl->dialogs.isOpen())
        return;
    commitPendingEdits();
    impl->dialogs.openVstWindow();
}

void VantrelView::openEq (const juce::String& target)
{
    // Recorded first, so eqTarget reports this target whatever the dialog host then does.
    impl->eqTarget = target;
    commitPendingEdits();
    impl->dialogs.openEqWindow (target.toStdString());
}
} // namespace vantrel
