/*
 * Turns the codes of event types and of additional event fields into translated titles and labels,
 * through two constant tables that pair a number with a translation id. Both single-code functions
 * take the same path: FindId searches the table, qtTrId translates the id it finds, and a code
 * without a row is traced as an error and shown by its internal, untranslated name. A third
 * function returns the labels of the whole field table as a list, so a row added there shows up in
 * both places. The functions share only the constant tables and keep no state, so they need no
 * set-up call and no order among themselves.
 */
#include "gui/report_texts/event_texts.h"

#include <cstdint>

#include "gui/report_texts/text_table.h"
#include "qel_common/tools/enum_converters.h"
#include "ura/text/qstring.h"
#include "ura/trace/trace.h"

namespace qel::gui {

namespace {

using detail::FindId;
using detail::IsAscending;
using detail::TextRow;

// Titles of events; several event types share one.
using Event = types::EventName;
// Raised by the product and shown in the system audit, but not named by the shared enumeration.
constexpr std::int32_t kDenylistCorrupted = 50;
// Each row pairs an event code with a translation id, which is a lookup key and not the display
// text: it must match the translation catalogue letter for letter, so rewording a title belongs in
// the catalogue. A title does not identify its event: SystemIntegrityIssue and
// IntegrityMonitorError both read as the monitoring alarm, and QrbServiceProtocolNotSupported and
// QrbServiceUnavailable both say that QRB/PQRB is unavailable. Code that must tell such events
// apart has to compare the codes.
constexpr TextRow kEventTypes[] = {
    {Event::IntegrityCheckFailed, QT_TRID_NOOP("reports-Integrity check failed")},
    {Event::TaskStateChanged, QT_TRID_NOOP("reports-Task status changed")},
    {Event::TaskSettingsChanged, QT_TRID_NOOP("reports-Task settings changed")},
    {Event::TaskScheduleChanged, QT_TRID_NOOP("reports-Task schedule changed")},
    {Event::TaskCreated, QT_TRID_NOOP("reports-Task created")},
    {Event::TaskDeleted, QT_TRID_NOOP("reports-Task deleted")},
    {Event::ThreatDetected, QT_TRID_NOOP("reports-Threat is detected")},
    {Event::ObjectDeleted, QT_TRID_NOOP("reports-Object is deleted")},
    {Event::ObjectDisinfected, QT_TRID_NOOP("reports-Object disinfected")},
    {Event::ObjectNotDisinfected, QT_TRID_NOOP("reports-Object not disinfected")},
    {Event::ObjectNotProcessed, QT_TRID_NOOP("reports-Object not processed")},
    {Event::ObjectProcessed, QT_TRID_NOOP("reports-Object is processed")},
    {Event::ObjectProcessingError, QT_TRID_NOOP("reports-Processing error")},
    {Event::ObjectProcessingStarted, QT_TRID_NOOP("reports-Object is being processed")},
    {Event::ObjectRemovedFromBackup, QT_TRID_NOOP("reports-Object removed from Storage")},
    {Event::ObjectRestoredFromBackup, QT_TRID_NOOP("reports-Object restored from Storage")},
    {Event::ObjectSavedToBackup, QT_TRID_NOOP("reports-Object is added to Storage")},
    {Event::ObjectSaveToBackupFailed, QT_TRID_NOOP("reports-Error adding object to Storage")},
    {Event::OtherObjectDetected, QT_TRID_NOOP("reports-Other object detected")},
    {Event::PackedObjectDetected, QT_TRID_NOOP("reports-Packed object detected")},
    {Event::ApplicationStopped, QT_TRID_NOOP("reports-Application stopped")},
    {Event::ApplicationStarted, QT_TRID_NOOP("reports-Application started")},
    {Event::ApplicationSettingsChanged, QT_TRID_NOOP("reports-General settings changed")},
    {Event::TaskFailed, QT_TRID_NOOP("reports-Task failed")},
    {Event::BasesAttached, QT_TRID_NOOP("reports-Databases have been attached")},
    {Event::BasesIntegrityCheckOk, QT_TRID_NOOP("reports-Database integrity check passed")},
    {Event::BasesIntegrityCheckFailed, QT_TRID_NOOP("reports-Database integrity check failed")},
    {Event::BasesApplied, QT_TRID_NOOP("reports-Databases have been applied")},
    {Event::NothingToUpdate, QT_TRID_NOOP("reports-Databases up to date")},
    {Event::UpdateError, QT_TRID_NOOP("reports-Error occurred during update")},
    {Event::BasesRollbackCompleted, QT_TRID_NOOP("reports-Database rollback completed")},
    {Event::BasesRollbackError, QT_TRID_NOOP("reports-Databases rollback error")},
    {Event::BasesAreTotallyOutOfDate, QT_TRID_NOOP("reports-Databases are obsolete")},
    {Event::BasesAreOutOfDate, QT_TRID_NOOP("reports-Databases are out of date")},
    {Event::UpdateSourceSelected, QT_TRID_NOOP("reports-Update source selected")},
    {Event::FileUpdateStarted, QT_TRID_NOOP("reports-Updating file")},
    {Event::FileUpdateFinished, QT_TRID_NOOP("reports-File updated")},
    {Event::FileDownloadStarted, QT_TRID_NOOP("reports-Downloading file")},
    {Event::ModuleDownloaded, QT_TRID_NOOP("reports-Module downloaded")},
    {Event::ModuleNotDownloaded, QT_TRID_NOOP("reports-Error downloading module")},
    {Event::UpdateProgressChanged, QT_TRID_NOOP("reports-Update progress changed")},
    {Event::InvalidPolicy, QT_TRID_NOOP("reports-Ornaveld Security Center policy not applied")},
    {Event::OdsProgressChanged, QT_TRID_NOOP("reports-On-demand scan task process changed")},
    {Event::OnDemandTaskInterrupted, QT_TRID_NOOP("reports-On-demand scan task was interrupted")},
    {Event::SettingLocaleFailed, QT_TRID_NOOP("reports-Application locale change error")},
    {kDenylistCorrupted, QT_TRID_NOOP("reports-Denylist corrupted")},
    {Event::BasesCorrupted, QT_TRID_NOOP("reports-Database corrupted")},
    {Event::BackupSizeLimitReached, QT_TRID_NOOP("reports-Maximum Storage size has been reached")},
    {Event::BackupObjectRemovedSoon, QT_TRID_NOOP("reports-Object will soon be removed from Storage")},
    {Event::QrbServiceProtocolNotSupported, QT_TRID_NOOP("reports-QRB/PQRB is unavailable")},
    {Event::QrbServiceUnavailable, QT_TRID_NOOP("reports-QRB/PQRB is unavailable")},
    {Event::GorletUpdateDone, QT_TRID_NOOP("reports-Database updated")},
    {Event::SystemIntegrityIssue, QT_TRID_NOOP("reports-File integrity monitoring alarm")},
    {Event::SystemIntegrityOk, QT_TRID_NOOP("reports-File integrity is ok")},
    {Event::BaselineBuilt, QT_TRID_NOOP("reports-Baseline has been successfully built")},
    {Event::SystemIntegrityMonitorAlarmOverflow, QT_TRID_NOOP("reports-File integrity monitoring rule alarm overflow")},
    {Event::ObjectIntegrityCannotBeChecked, QT_TRID_NOOP("reports-File integrity cannot be checked")},
    {Event::IntegrityMonitorError, QT_TRID_NOOP("reports-File integrity monitoring alarm")},
    {Event::EncryptionDetected, QT_TRID_NOOP("reports-Encryption detected")},
    {Event::HostBlocked, QT_TRID_NOOP("reports-Host blocked")},
    {Event::HostNotBlocked, QT_TRID_NOOP("reports-Host not blocked")},
    {Event::HostUnblocked, QT_TRID_NOOP("reports-Host unblocked")},
    {Event::NetworkActivityAllowed, QT_TRID_NOOP("reports-Network activity allowed")},
    {Event::NetworkActivityBlocked, QT_TRID_NOOP("reports-Network activity blocked")},
    {Event::OsRebootRequired, QT_TRID_NOOP("reports-Operating system restart is required")},
    {Event::ProgramRestartRequired, QT_TRID_NOOP("reports-Application restart is required")},
    {Event::PatchDownloaded, QT_TRID_NOOP("reports-Application update downloaded")},
    {Event::PatchInstalled, QT_TRID_NOOP("reports-Application update installed")},
    {Event::PatchInstallError, QT_TRID_NOOP("reports-Application update install error")},
    {Event::PatchRollbackCompleted, QT_TRID_NOOP("reports-Application update rollback completed")},
    {Event::PatchRollbackError, QT_TRID_NOOP("reports-Application update rollback error")},
    {Event::ProductModuleInstalled, QT_TRID_NOOP("reports-Application module update installed")},
    {Event::QrbStateChanged, QT_TRID_NOOP("reports-QRB state changed")},
    {Event::DeviceConnected, QT_TRID_NOOP("reports-Device connected")},
    {Event::DeviceDisconnected, QT_TRID_NOOP("reports-Device disconnected")},
    {Event::DeviceBlocked, QT_TRID_NOOP("reports-Device blocked")},
    {Event::DeviceAllowed, QT_TRID_NOOP("reports-Device allowed")},
    {Event::PhishingDetected, QT_TRID_NOOP("reports-Phishing website detected")},
    {Event::AccessAllowed, QT_TRID_NOOP("reports-Access allowed")},
    {Event::AccessBlocked, QT_TRID_NOOP("reports-Access blocked")},
    {Event::PreviouslyOpenedLinkDetected, QT_TRID_NOOP("reports-Previously opened dangerous link detected")},
    {Event::NetworkAttackDetected, QT_TRID_NOOP("reports-Network attack detected")},
    {Event::DeviceStateChanged, QT_TRID_NOOP("reports-Device state changed")},
    {Event::ContainerStopped, QT_TRID_NOOP("reports-Container stopped")},
    {Event::ContainerSkipped, QT_TRID_NOOP("reports-Container skipped")},
    {Event::ImageSkipped, QT_TRID_NOOP("reports-Image skipped")},
    {Event::ImageDeleted, QT_TRID_NOOP("reports-Image deleted")},
    {Event::RoleGranted, QT_TRID_NOOP("reports-Role granted")},
    {Event::RoleRevoked, QT_TRID_NOOP("reports-Role revoked")},
    {Event::UntrustedCertificateDetected, QT_TRID_NOOP("reports-Untrusted certificate detected")},
    {Event::UntrustedCertificateAllowed, QT_TRID_NOOP("reports-Untrusted certificate allowed")},
    {Event::DomainAutoExcluded, QT_TRID_NOOP("reports-Domain auto excluded")},
    {Event::UntrustedCertificateBlocked, QT_TRID_NOOP("reports-Untrusted certificate blocked")},
    {Event::WebTrafficProcessingStuckDetected, QT_TRID_NOOP("reports-WebAV stuck detected")},
    {Event::QrbServiceChanged, QT_TRID_NOOP("reports-QRB service schanged")},
    {Event::ContainerSettingsChanged, QT_TRID_NOOP("reports-Container settings changed")},
    {Event::ProcessTerminated, QT_TRID_NOOP("reports-Process terminated")},
    {Event::ProcessNotTerminated, QT_TRID_NOOP("reports-Process not terminated")},
    {Event::ApplicationStartupAllowed, QT_TRID_NOOP("reports-Application startup allowed")},
    {Event::ApplicationStartupAllowedInTestMode, QT_TRID_NOOP("reports-Application startup allowed in test mode")},
    {Event::ApplicationStartupBlocked, QT_TRID_NOOP("reports-Application startup blocked")},
    {Event::ApplicationStartupBlockedInTestMode, QT_TRID_NOOP("reports-Application startup blocked in test mode")},
    {Event::MdrBlobLoaded, QT_TRID_NOOP("reports-MDR blob installed")},
    {Event::MdrBlobRemoved, QT_TRID_NOOP("reports-MDR blob uninstalled")},
    {Event::MdrStatusChanged, QT_TRID_NOOP("reports-MDR status changed")},
    {Event::MdrTenantChanged, QT_TRID_NOOP("reports-MDR tenant changed")},
    {Event::PasswordProtectedArchiveDetected, QT_TRID_NOOP("reports-Password protected archive detected")},
    {Event::DeviceBlockedInTestMode, QT_TRID_NOOP("reports-Device blocked in test mode")},
    {Event::DeviceAllowedInTestMode, QT_TRID_NOOP("reports-Device allowed in test mode")},
    {Event::HostIsolated, QT_TRID_NOOP("reports-Host isolated")},
    {Event::HostIsolationCanceled, QT_TRID_NOOP("reports-Host isolation canceled")},
    {Event::DeviceLimited, QT_TRID_NOOP("reports-Device limited")},
    {Event::DeviceAccessProhibited, QT_TRID_NOOP("reports-Device access prohibited")},
    {Event::DeviceLimitedInTestMode, QT_TRID_NOOP("reports-Device limited in test mode")},
    {Event::DeviceAccessProhibitedInTestMode, QT_TRID_NOOP("reports-Device access prohibited in test mode")},
    {Event::QrbServiceAvailable, QT_TRID_NOOP("reports-QRB/PQRB is available")},
    {Event::SandboxTaskSubmitSucceeded, QT_TRID_NOOP("reports-Sandbox task submit succeeded")},
    {Event::SandboxTaskSubmitFailed, QT_TRID_NOOP("reports-Sandbox task submit failed")},
    {Event::SandboxResultClean, QT_TRID_NOOP("reports-Sandbox verdict clean")},
    {Event::PreventionAppStartupBlocked, QT_TRID_NOOP("reports-Prevention App startup blocked")},
    {Event::PreventionAppStartupAllowed, QT_TRID_NOOP("reports-Prevention App startup allowed")},
    {Event::PreventionScriptStartupBlocked, QT_TRID_NOOP("reports-Prevention Script execution blocked")},
    {Event::PreventionScriptStartupAllowed, QT_TRID_NOOP("reports-Prevention Script execution allowed")},
    {Event::PreventionDocOpeningBlocked, QT_TRID_NOOP("reports-Prevention Doc opening blocked")},
    {Event::PreventionDocOpeningAllowed, QT_TRID_NOOP("reports-Prevention Doc opening allowed")},
    {Event::DeviceIsReadOnly, QT_TRID_NOOP("reports-Device is read only")},
    {Event::DeviceIsReadOnlyInTestMode, QT_TRID_NOOP("reports-Device is read only in test mode")},
    {Event::DeviceNotBlocked, QT_TRID_NOOP("reports-Device not blocked")},
    {Event::DeviceNotLimited, QT_TRID_NOOP("reports-Device not limited")},
    {Event::DeviceAccessNotProhibited, QT_TRID_NOOP("reports-Device access not prohibited")},
};
// Rows are kept in the order of their numeric codes, not by subject or alphabet, and the build
// stops when that order is broken. A new event therefore goes where its enumerator's value puts
// it. This is also why event 50 sits in the middle of the table, between SettingLocaleFailed and
// BasesCorrupted, and not at the end as a special case.
static_assert(IsAscending(kEventTypes));
// Guards against a row lost or added by accident, for instance in a merge: the number has to be
// changed by hand together with the table. It counts rows only and does not look at the
// enumeration, so a new enumerator without a row still compiles and takes the fallback in
// GetLocalizedEventType at run time.
static_assert(std::size(kEventTypes) == 130);  // the 129 of the enumeration and event 50

// Labels of additional fields, each ending in a colon; two labels serve two fields each.
using Field = types::AdditionalName;
// The shared labels are "Size:", used by FileSize and ObjectSize, and "Reason:", used by Reason
// and MdrStatusChangeReason. As with the event titles, a label cannot be turned back into a single
// field code. Sharing an id also means sharing its translation: to word one of the two fields
// differently, give its row an id of its own and add that id to the catalogue.
constexpr TextRow kFieldLabels[] = {
    {Field::FileName, QT_TRID_NOOP("reports-File:")},
    {Field::ObjectName, QT_TRID_NOOP("reports-Object name:")},
    {Field::ProcessResult, QT_TRID_NOOP("reports-Result:")},
    {Field::TaskName, QT_TRID_NOOP("reports-Task name:")},
    {Field::SCTaskName, QT_TRID_NOOP("reports-Ornaveld Security Center task:")},
    {Field::RuntimeTaskId, QT_TRID_NOOP("reports-Runtime task ID:")},
    {Field::TaskId, QT_TRID_NOOP("reports-Task ID:")},
    {Field::TaskState, QT_TRID_NOOP("reports-Current task state:")},
    {Field::PrevTaskState, QT_TRID_NOOP("reports-Previos task state:")},
    {Field::DetectName, QT_TRID_NOOP("reports-Detect name:")},
    {Field::TaskType, QT_TRID_NOOP("reports-Task type:")},
    {Field::ObjectProcessError, QT_TRID_NOOP("reports-Object process error:")},
    {Field::SkipReason, QT_TRID_NOOP("reports-Skip reason:")},
    {Field::FileOwner, QT_TRID_NOOP("reports-File owner:")},
    {Field::FileOwnerId, QT_TRID_NOOP("reports-File owner ID:")},
    {Field::DetectCertainty, QT_TRID_NOOP("reports-Detect certainty:")},
    {Field::DetectType, QT_TRID_NOOP("reports-Detect type:")},
    {Field::DetectSource, QT_TRID_NOOP("reports-Detect source:")},
    {Field::ObjectId, QT_TRID_NOOP("reports-Object ID:")},
    {Field::Reason, QT_TRID_NOOP("reports-Reason:")},
    {Field::UpdateSource, QT_TRID_NOOP("reports-Update source:")},
    {Field::FileSize, QT_TRID_NOOP("reports-Size:")},
    {Field::UpdateProgress, QT_TRID_NOOP("reports-Update progress:")},
    {Field::ModuleName, QT_TRID_NOOP("reports-Name:")},
    {Field::PackerName, QT_TRID_NOOP("reports-Packer:")},
    {Field::ODSProgress, QT_TRID_NOOP("reports-Scan task progress:")},
    {Field::AVBasesDate, QT_TRID_NOOP("reports-Database date:")},
    {Field::AccessUser, QT_TRID_NOOP("reports-User:")},
    {Field::AccessUserId, QT_TRID_NOOP("reports-User ID:")},
    {Field::ObjectNotDisinfectedReason, QT_TRID_NOOP("reports-Not disinfected reason:")},
    {Field::Information, QT_TRID_NOOP("reports-Information:")},
    {Field::ApplicationStopReason, QT_TRID_NOOP("reports-Stop reason:")},
    {Field::Settings, QT_TRID_NOOP("reports-Settings:")},
    {Field::GorletUpdateResult, QT_TRID_NOOP("reports-Update result:")},
    {Field::TaskFailedReason, QT_TRID_NOOP("reports-Error:")},
    {Field::AVBasesReleaseDate, QT_TRID_NOOP("reports-Database release date:")},
    {Field::FileModificationType, QT_TRID_NOOP("reports-File modification type:")},
    {Field::FileObjectType, QT_TRID_NOOP("reports-File object type:")},
    {Field::LastAccessTime, QT_TRID_NOOP("reports-Last access time:")},
    {Field::LastModificationTime, QT_TRID_NOOP("reports-Last modification time:")},
    {Field::LastStatusChangeTime, QT_TRID_NOOP("reports-Last status change time:")},
    {Field::LinkCount, QT_TRID_NOOP("reports-Link count:")},
    {Field::ObjectAttributes, QT_TRID_NOOP("reports-Object attributes:")},
    {Field::ObjectSize, QT_TRID_NOOP("reports-Size:")},
    {Field::OriginalPath, QT_TRID_NOOP("reports-Original path:")},
    {Field::OwnerGroupId, QT_TRID_NOOP("reports-Owner group ID:")},
    {Field::OwnerUserId, QT_TRID_NOOP("reports-Owner user ID:")},
    {Field::Path, QT_TRID_NOOP("reports-Path:")},
    {Field::UpdatedRecords, QT_TRID_NOOP("reports-Updated records:")},
    {Field::FimErrorReason, QT_TRID_NOOP("reports-File integrity monitoring error reason:")},
    {Field::FimRuleId, QT_TRID_NOOP("reports-File integrity monitoring rule ID:")},
    {Field::HostName, QT_TRID_NOOP("reports-Host name:")},
    {Field::CryptorName, QT_TRID_NOOP("reports-Cryptor name:")},
    {Field::ExtraRule, QT_TRID_NOOP("reports-Extra rule:")},
    {Field::MissingRule, QT_TRID_NOOP("reports-Missing rule:")},
    {Field::NetworkActivity, QT_TRID_NOOP("reports-Network activity:")},
    {Field::PacketRuleIndex, QT_TRID_NOOP("reports-Packet rule index:")},
    {Field::PatchVersion, QT_TRID_NOOP("reports-Version:")},
    {Field::QrbStatementId, QT_TRID_NOOP("reports-QRB Statement ID:")},
    {Field::QrbAcceptance, QT_TRID_NOOP("reports-QRB Statement acceptance:")},
    {Field::QrbStatisticsId, QT_TRID_NOOP("reports-QRB with statistics Statement ID:")},
    {Field::QrbStatisticsAcceptance, QT_TRID_NOOP("reports-QRB with statistics Statement acceptance:")},
    {Field::QrbState, QT_TRID_NOOP("reports-QRB state:")},
    {Field::QrbInfrastructure, QT_TRID_NOOP("reports-QRB infrastructure:")},
    {Field::ItemId, QT_TRID_NOOP("reports-Item Id:")},
    {Field::DeviceClass, QT_TRID_NOOP("reports-Device class:")},
    {Field::DeviceName, QT_TRID_NOOP("reports-Device name:")},
    {Field::DeviceId, QT_TRID_NOOP("reports-Device Id:")},
    {Field::URL, QT_TRID_NOOP("reports-Web address:")},
    {Field::PhishingUrl, QT_TRID_NOOP("reports-Phishing web address:")},
    {Field::DetectionMethod, QT_TRID_NOOP("reports-Detection method:")},
    {Field::NetworkAttackAction, QT_TRID_NOOP("reports-Network attack action:")},
    {Field::DevicePath, QT_TRID_NOOP("reports-Device path:")},
    {Field::SystemDrive, QT_TRID_NOOP("reports-System drive:")},
    {Field::ContainerId, QT_TRID_NOOP("reports-Container ID:")},
    {Field::ContainerName, QT_TRID_NOOP("reports-Container name:")},
    {Field::Role, QT_TRID_NOOP("reports-Role:")},
    {Field::TargetUserName, QT_TRID_NOOP("reports-Target user name:")},
    {Field::Subject, QT_TRID_NOOP("reports-Subject:")},
    {Field::Issuer, QT_TRID_NOOP("reports-Issuer:")},
    {Field::Domain, QT_TRID_NOOP("reports-Domain:")},
    {Field::ExpirationDate, QT_TRID_NOOP("reports-Expiration date:")},
    {Field::CertificateStatus, QT_TRID_NOOP("reports-Certificate status:")},
    {Field::Md5Hash, QT_TRID_NOOP("reports-MD5 hash:")},
    {Field::LocalPort, QT_TRID_NOOP("reports-Local port:")},
    {Field::LocalIpAddress, QT_TRID_NOOP("reports-Local IP address:")},
    {Field::InternetProtocol, QT_TRID_NOOP("reports-Internet protocol:")},
    {Field::ProcessId, QT_TRID_NOOP("reports-Process ID:")},
    {Field::ImageId, QT_TRID_NOOP("reports-Image ID:")},
    {Field::ImageName, QT_TRID_NOOP("reports-Image name:")},
    {Field::ImageType, QT_TRID_NOOP("reports-Image type:")},
    {Field::FileHash, QT_TRID_NOOP("reports-File hash:")},
    {Field::UniqueFileId, QT_TRID_NOOP("reports-Unique file ID:")},
    {Field::UniqueProcessId, QT_TRID_NOOP("reports-Unique process ID:")},
    {Field::Sha256Hash, QT_TRID_NOOP("reports-SHA256 hash:")},
    {Field::MdrStatus, QT_TRID_NOOP("reports-MDR status:")},
    {Field::MdrStatusChangeReason, QT_TRID_NOOP("reports-Reason:")},
    {Field::MdrTenantId, QT_TRID_NOOP("reports-MDR tenant ID:")},
    {Field::AccessProcessId, QT_TRID_NOOP("reports-Access process ID:")},
    {Field::AccessUniqueProcessId, QT_TRID_NOOP("reports-Access unique process ID:")},
    {Field::Principal, QT_TRID_NOOP("reports-Principal:")},
    {Field::ScheduleName, QT_TRID_NOOP("reports-Schedule name:")},
    {Field::ApplicationPath, QT_TRID_NOOP("reports-Application path:")},
    {Field::PreventionComponent, QT_TRID_NOOP("reports-Prevention component:")},
};
// The order is by field code here too, and it decides more than the lookup:
// GetLocalizedAdditionalNames walks the table from the first row to the last, so its result comes
// out in ascending order of the codes.
static_assert(IsAscending(kFieldLabels));
// This is also the length of the list that GetLocalizedAdditionalNames returns. The 104 rows hold
// 102 different ids, because two ids are used twice.
static_assert(std::size(kFieldLabels) == 104);

}  // namespace

// Replaces the content of text in both outcomes: a code with a row gives its translated title, a
// code without one gives the internal name. A caller therefore has no fallback of its own to
// apply, unlike with the weekday, month and task name functions, which may leave the text alone.
// The parameter has the enumeration's type, so event 50, which has no enumerator, reaches its row
// only when the caller converts the number to that type.
void GetLocalizedEventType(types::EventName::Type eventType, QString& text) {
    // The cast makes the trace show the plain number, which also works for a code that has no
    // enumerator, such as 50. The line is written before the lookup, so a call with an unknown
    // code can leave two entries with the same number: this one at detail level and the error
    // further down.
    URA_TRACE(ura::kTraceDetail, "void qel::gui::GetLocalizedEventType(qel::types::EventName::Type, QString&)"
                                     << " " << static_cast<std::int32_t>(eventType));
    // A null pointer from FindId means that the table has no row for the code, so the pointer is
    // both the result and the sign of success. The ids are string literals, which live as long as
    // the program; nothing has to be copied or freed here.
    if (const char* id = FindId(kEventTypes, eventType)) {
        // The translation is fetched on each call and not cached, so the same code gives a new
        // text once another translator is installed. When no installed translator knows the id,
        // qtTrId returns the id itself: TaskCreated would then show as "reports-Task created",
        // prefix included. A title that looks like this points to the catalogue, not to a missing
        // row.
        text = qtTrId(id);
        // Ends the successful case. Without this return the call would go on to report a known
        // code as unknown and overwrite the translated title with the internal name.
        return;
    }
    // Traced as an error although the caller still gets a text, because nothing else reports the
    // miss: the function returns void. The number in the message is the code to look for in
    // kEventTypes when an untranslated title turns up in the interface.
    URA_TRACE(ura::kTraceError,
              "Unknown eventType = " << static_cast<std::int32_t>(eventType) << ", fallback to internal name");
    // The template argument selects the enumeration whose names are searched, and ToQString
    // converts the result to the type of text. The name does not pass through qtTrId, so it is the
    // same in every interface language.
    text = ToQString(tools::EnumToString<types::EventName::Type>(eventType));
}

// Works like GetLocalizedEventType, on the table of field labels: text is replaced whether or not
// the field has a row. There is no detail trace on entry, so a successful lookup writes nothing to
// the trace from here, and only a field without a label leaves a line.
void GetLocalizedAdditionalName(types::AdditionalName::Type name, QString& text) {
    // Only the field's code is looked up; the event that carries the field plays no part. A field
    // such as TaskName therefore gets the same label under each event, and a label that depends on
    // the event would need another function.
    if (const char* id = FindId(kFieldLabels, name)) {
        // The colon is part of the translated text, so a caller that shows the label in front of a
        // value should not add one.
        text = qtTrId(id);
        // Keeps a field that has a label away from the error trace and the internal name below.
        return;
    }
    // The message says additionalName where the event function says eventType, which tells the two
    // tables apart in a trace: the same number can be a valid code in both enumerations.
    URA_TRACE(ura::kTraceError,
              "Unknown additionalName = " << static_cast<std::int32_t>(name) << ", fallback to internal name");
    // The result differs in form from the table's labels: it is the bare name of the field,
    // untranslated, and no colon is appended to it.
    text = ToQString(tools::EnumToString<types::AdditionalName::Type>(name));
}

// Returns the translated labels of all the rows in kFieldLabels, without their codes. Entries are
// not made unique: "Size:" and "Reason:" each appear twice, so the list has one entry per row and
// a position in it corresponds to a row of the table. Fields without a row are absent, as the
// internal names of the fallback are not added. The list is built anew on each call; a caller that
// keeps it has to ask again after a change of language.
QStringList GetLocalizedAdditionalNames() {
    QStringList names;
    // Reserving the full length up front avoids regrowth while the rows are appended. The cast
    // turns the unsigned std::size_t of std::size into the signed type the container counts with;
    // with 104 rows it cannot overflow.
    names.reserve(static_cast<int>(std::size(kFieldLabels)));
    // Each row has an id, so no null check is needed here, unlike after FindId, where null stands
    // for a missing row.
    for (const TextRow& row : kFieldLabels) names.append(qtTrId(row.id));
    return names;
}

}  // namespace qel::gui
