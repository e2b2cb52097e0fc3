/*
 * Implements `WindowSheets`, where flag-bound sheets, flag- and message-bound alerts and asked-for
 * sheets all open through `openSheet` or `openAlert`. When a dialog finishes, those helpers clear
 * the state first, then run the answer's action, then schedule the dialog for deletion. Flag
 * sheets are tracked by getter in `sheets_`, alerts by title in `alerts_` and asked sheets in
 * `askedSheets_`, all through `QPointer`, so a destroyed dialog reads as null. When state cleared
 * elsewhere turns a flag off, `dismiss` disconnects the dialog before hiding it, so no action
 * runs.
 */
#include "ZelvaneMac/Widgets/MainWindow/Sheets/WindowSheets.hpp"

#include <QAbstractButton>

#include <algorithm>
#include <QPushButton>

#include "ZelvaneMac/Core/Text/Localization.hpp"
#include "ZelvaneMac/Widgets/Common/AlertText.hpp"
#include "ZelvaneMac/Widgets/Dialogs/ColorsSheet.hpp"
#include "ZelvaneMac/Window/WindowPrompts.hpp"

namespace zelvane {

WindowSheets::WindowSheets(WindowPrompts& prompts, QWidget* window) : QObject(window), prompts_(prompts), window_(window) {}

// Nothing is up, so there is nothing to dismiss.
void WindowSheets::dismiss(Presented& presented) {
    if (!presented.dialog) return;
    // Closed because the state says so: no button was chosen, so no action runs.
    presented.closingFromState = true;
    QDialog* dialog = presented.dialog;
    // The slot is emptied before the dialog is hidden, so it already reads as closed.
    presented.dialog = nullptr;
    // Disconnecting first keeps a later `finished` signal from reaching the handler from
    // `openSheet` or `openAlert`, so neither `clearState` nor an action runs.
    dialog->disconnect(this);
    dialog->hide();
    dialog->deleteLater();
}

void WindowSheets::openSheet(QDialog* dialog, std::function<void()> clearState, std::function<void(QDialog&)> onAccepted,
                             std::function<void(QDialog&)> onRejected) {
    // Window-modal and opened with `open()`, so this returns at once with no nested event loop.
    dialog->setWindowModality(Qt::WindowModal);
    connect(dialog, &QDialog::finished, this,
            [dialog, clearState = std::move(clearState), onAccepted = std::move(onAccepted),
             onRejected = std::move(onRejected)](int result) {
                // The state is cleared first, so an action that raises another sheet does so after
                // this one is gone.
                clearState();
                if (result == QDialog::Accepted) {
                    // Any result other than Accepted, such as Rejected or a custom code passed to
                    // `done`, goes to `onRejected`.
                    if (onAccepted) onAccepted(*dialog);
                } else if (onRejected) {
                    onRejected(*dialog);
                }
                // `deleteLater` keeps the dialog alive through the actions above.
                dialog->deleteLater();
            });
    dialog->open();
}

void WindowSheets::bindSheet(BoolGetter get, BoolSetter set, BoolSignal changed,
                             std::function<QDialog*(QWidget*)> make, std::function<void(QDialog&)> onAccepted,
                             std::function<void(QDialog&)> onRejected) {
    // The setter is called through a function object made here: the closures below hold no
    // member-function pointers of their own.
    WindowPrompts* state = &prompts_;
    const std::function<void(bool)> setFlag = [state, set](bool v) { (state->*set)(v); };
    const auto present = [this, get, setFlag, make, onAccepted, onRejected](bool shown) {
        // The first presentation for a getter creates its slot.
        Presented& presented = sheetSlot(get);
        if (!shown) {
            dismiss(presented);
            return;
        }
        // A repeated `true` while the sheet is up changes nothing.
        if (presented.dialog) return;
        QDialog* dialog = make(window_);
        // When `make` declines, the flag is turned back off, so the state does not claim a sheet
        // that is not there.
        if (!dialog) {
            setFlag(false);
            return;
        }
        presented.dialog = dialog;
        presented.closingFromState = false;
        // If the setter emits `changed`, the `present(false)` that follows finds the slot empty
        // and does nothing.
        openSheet(dialog, [this, get, setFlag] {
            sheetSlot(get).dialog = nullptr;
            setFlag(false);
        }, onAccepted, onRejected);
    };
    connect(&prompts_, changed, this, present);
    // A flag already set when the binding is made shows its sheet at once.
    if ((prompts_.*get)()) present(true);
}

// A second binding for the same ask replaces the first.
void WindowSheets::bindAsked(AskedSheet which, std::function<void()> present) { asked_[which] = std::move(present); }

void WindowSheets::bindAskedSheet(AskedSheet which, std::function<QDialog*(QWidget*)> make,
                                  std::function<void(QDialog&)> onAccepted, std::function<void(QDialog&)> onRejected) {
    bindAsked(which, [this, which, make = std::move(make), onAccepted = std::move(onAccepted),
                      onRejected = std::move(onRejected)] {
        // The `QPointer` turns null once the earlier dialog is deleted, so only a sheet still up
        // blocks a new one.
        if (askedSheets_[which]) return;
        QDialog* dialog = make(window_);
        if (!dialog) return;
        askedSheets_[which] = dialog;
        openSheet(dialog, [this, which] { askedSheets_[which] = nullptr; }, onAccepted, onRejected);
    });
}

void WindowSheets::present(AskedSheet which) {
    const auto it = asked_.find(which);
    // An ask with no binding, or an empty one, does nothing.
    if (it != asked_.end() && it->second) it->second();
}

QDialog* WindowSheets::sheet(AskedSheet which) const {
    const auto it = askedSheets_.find(which);
    // `find` is used so this const lookup never inserts a slot.
    return it == askedSheets_.end() ? nullptr : it->second.data();
}

QMessageBox* WindowSheets::makeAlert(const QString& title, const QString& message,
                                     const std::vector<AlertButton>& buttons) {
    auto* box = new QMessageBox(window_);
    box->setWindowModality(Qt::WindowModal);
    box->setWindowTitle(title);
    box->setText(title);
    setPlainInformativeText(*box, message);
    box->setTextFormat(Qt::PlainText);
    box->setIcon(QMessageBox::Warning);
    // Example: [Save (Accept), Cancel (Reject)] with no `isDefault` makes Save the default. [OK
    // (Reject)] alone gets no default, since its first button cancels.
    const bool anyDefault = std::any_of(buttons.begin(), buttons.end(), [](const AlertButton& b) { return b.isDefault; });
    for (size_t i = 0; i < buttons.size(); ++i) {
        QPushButton* button = box->addButton(buttons[i].title, buttons[i].role);
        // The index links the clicked button back to `buttons` without keeping button pointers.
        button->setProperty("alertButtonIndex", int(i));
        // With several RejectRole buttons, the last one becomes the Escape button.
        if (buttons[i].role == QMessageBox::RejectRole) box->setEscapeButton(button);
        if (anyDefault ? buttons[i].isDefault : (i == 0 && buttons[i].role != QMessageBox::RejectRole))
            box->setDefaultButton(button);
    }
    return box;
}

void WindowSheets::openAlert(const QString& title, const QString& message, const std::vector<AlertButton>& buttons,
                             std::function<void()> clearState) {
    QMessageBox* box = makeAlert(title, message, buttons);
    // The slot is keyed by title, so alerts with the same title share it.
    alerts_[title].dialog = box;
    connect(box, &QDialog::finished, this, [this, box, clearState = std::move(clearState), title, buttons](int) {
        alerts_[title].dialog = nullptr;
        // `clickedButton` is read before `clearState`; it is null when no button was clicked, and
        // then no action runs.
        const QAbstractButton* clicked = box->clickedButton();
        clearState();
        if (clicked) {
            const int index = clicked->property("alertButtonIndex").toInt();
            // An index out of range or a button with an empty action runs nothing.
            if (index >= 0 && size_t(index) < buttons.size() && buttons[size_t(index)].action)
                buttons[size_t(index)].action();
        }
        box->deleteLater();
    });
    box->open();
}

void WindowSheets::bindFlagAlert(BoolGetter get, BoolSetter set, BoolSignal changed, QString title,
                                 std::function<QString()> message, std::vector<AlertButton> buttons) {
    WindowPrompts* state = &prompts_;
    const std::function<void(bool)> setFlag = [state, set](bool v) { (state->*set)(v); };
    const auto present = [this, setFlag, title, message, buttons](bool shown) {
        // The first use of a title inserts an empty slot.
        Presented& presented = alerts_[title];
        if (!shown) {
            dismiss(presented);
            return;
        }
        if (presented.dialog) return;
        // The message is computed when the alert opens; an empty message function gives empty
        // text.
        openAlert(title, message ? message() : QString(), buttons, [setFlag] { setFlag(false); });
    };
    connect(&prompts_, changed, this, present);
    if ((prompts_.*get)()) present(true);
}

void WindowSheets::bindMessageAlert(TextGetter get, TextSetter set, TextSignal changed, QString title,
                                    std::vector<AlertButton> buttons) {
    WindowPrompts* state = &prompts_;
    // Clearing the message means setting it to none, which is also what dismissing the alert does.
    const std::function<void()> clearMessage = [state, set] { (state->*set)(std::nullopt); };
    const auto present = [this, clearMessage, title, buttons](const std::optional<QString>& message) {
        Presented& presented = alerts_[title];
        if (!message) {
            dismiss(presented);
            return;
        }
        // A new message while the alert is up only replaces its text.
        if (presented.dialog) {
            // A newer failure replaces the text of the alert that is up.
            if (auto* box = qobject_cast<QMessageBox*>(presented.dialog.data())) setPlainInformativeText(*box, *message);
            return;
        }
        openAlert(title, *message, buttons, clearMessage);
    };
    connect(&prompts_, changed, this, present);
    // A message already set when the binding is made is shown at once.
    if ((prompts_.*get)()) present((prompts_.*get)());
}

QMessageBox* WindowSheets::alert(const QString& title) const {
    const auto it = alerts_.find(title);
    return it == alerts_.end() ? nullptr : qobject_cast<QMessageBox*>(it->second.dialog.data());
}

// The search is linear; `std::list` keeps the returned references valid as more slots are added.
WindowSheets::Presented& WindowSheets::sheetSlot(BoolGetter get) {
    for (auto& [key, presented] : sheets_)
        if (key == get) return presented;
    return sheets_.emplace_back(get, Presented{}).second;
}

// This const lookup never inserts a slot.
QDialog* WindowSheets::sheet(BoolGetter get) const {
    for (const auto& [key, presented] : sheets_)
        if (key == get) return presented.dialog.data();
    return nullptr;
}

void bindStandardSheets(WindowSheets& sheets, Preferences& preferences, std::function<void()> recomputeColorRank) {
    Preferences* s = &preferences;
    sheets.bindAskedSheet(
        AskedSheet::colors,
        [s](QWidget* window) {
            // The sheet edits a draft taken from the current preferences; nothing is stored unless
            // it is accepted.
            auto* sheet = new ColorsSheet(ColorSettingsDraft::fromPreferences(*s), window);
            return static_cast<QDialog*>(sheet);
        },
        [s, recomputeColorRank](QDialog& dialog) {
            storeColorSettings(*s, static_cast<ColorsSheet&>(dialog).draft().choice());
            if (recomputeColorRank) recomputeColorRank();
        });
    // Each of these alerts has a single RejectRole OK button, so Escape picks it and it is not
    // made the default. Closing only clears the message.
    sheets.bindMessageAlert(&WindowPrompts::csvExportErrorDetail, &WindowPrompts::setCsvExportErrorDetail,
                            &WindowPrompts::csvExportErrorDetailChanged, localized("Couldn't Export"),
                            {{localized("OK"), QMessageBox::RejectRole, {}}});
    sheets.bindMessageAlert(&WindowPrompts::importShortfallDetail, &WindowPrompts::setImportShortfallDetail,
                            &WindowPrompts::importShortfallDetailChanged, localized("Some Rows Were Left Out"),
                            {{localized("OK"), QMessageBox::RejectRole, {}}});
    sheets.bindMessageAlert(&WindowPrompts::jobFailureDetail, &WindowPrompts::setJobFailureDetail,
                            &WindowPrompts::jobFailureDetailChanged, localized("Couldn't Update the Window"),
                            {{localized("OK"), QMessageBox::RejectRole, {}}});
}

}  // namespace zelvane
