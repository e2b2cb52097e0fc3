/*
 * Setters for one window's prompt state, all built the same way: the new value goes through
 * assignIfChanged, and only when that returns true is the matching changed signal emitted. The
 * signal carries the stored member, not the argument. Because the order is assign then emit, a
 * slot that reads the getter already sees the new value. Bool members raise or drop a sheet, alert
 * or prompt, and the optional strings hold detail text.
 */
#include "ZelvaneMac/Window/WindowPrompts.hpp"

#include "ZelvaneMac/Window/AssignIfChanged.hpp"

namespace zelvane {

void WindowPrompts::setShowSelectMultipleSheet(bool value) {
    if (assignIfChanged(showSelectMultipleSheet_, value))
        emit showSelectMultipleSheetChanged(showSelectMultipleSheet_);
}

// A present but empty QString is still a value distinct from std::nullopt, so clearing the detail
// means passing std::nullopt.
void WindowPrompts::setCsvExportErrorDetail(const std::optional<QString>& value) {
    if (assignIfChanged(csvExportErrorDetail_, value))
        emit csvExportErrorDetailChanged(csvExportErrorDetail_);
}

void WindowPrompts::setImportShortfallDetail(const std::optional<QString>& value) {
    if (assignIfChanged(importShortfallDetail_, value))
        emit importShortfallDetailChanged(importShortfallDetail_);
}

void WindowPrompts::setJobFailureDetail(const std::optional<QString>& value) {
    if (assignIfChanged(jobFailureDetail_, value)) emit jobFailureDetailChanged(jobFailureDetail_);
}

void WindowPrompts::setPermissionsResetErrorDetail(const std::optional<QString>& value) {
    if (assignIfChanged(permissionsResetErrorDetail_, value))
        emit permissionsResetErrorDetailChanged(permissionsResetErrorDetail_);
}

void WindowPrompts::setAdminRelaunchErrorDetail(const std::optional<QString>& value) {
    if (assignIfChanged(adminRelaunchErrorDetail_, value))
        emit adminRelaunchErrorDetailChanged(adminRelaunchErrorDetail_);
}

void WindowPrompts::setShowFullDiskAccessAlert(bool value) {
    if (assignIfChanged(showFullDiskAccessAlert_, value))
        emit showFullDiskAccessAlertChanged(showFullDiskAccessAlert_);
}

void WindowPrompts::setShowFullDiskAccessAlreadyGrantedAlert(bool value) {
    if (assignIfChanged(showFullDiskAccessAlreadyGrantedAlert_, value))
        emit showFullDiskAccessAlreadyGrantedAlertChanged(showFullDiskAccessAlreadyGrantedAlert_);
}

void WindowPrompts::setShowPreparePortableModePrompt(bool value) {
    if (assignIfChanged(showPreparePortableModePrompt_, value))
        emit showPreparePortableModePromptChanged(showPreparePortableModePrompt_);
}

void WindowPrompts::setShowMoveToApplicationsPrompt(bool value) {
    if (assignIfChanged(showMoveToApplicationsPrompt_, value))
        emit showMoveToApplicationsPromptChanged(showMoveToApplicationsPrompt_);
}

}  // namespace zelvane
