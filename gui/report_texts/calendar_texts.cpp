/*
 * Maps small numeric codes to translated display texts through constant tables that pair a code
 * with a translation id. The public functions pass their code to one of two helpers: SetIfKnown
 * writes only on a match, SetOrOther writes a catch-all when there is none. Acceptance has just
 * two texts and skips the tables, and the first weekday comes from the C library's locale data.
 * Nothing is kept between calls, so they may come in any order.
 */
#include "gui/report_texts/calendar_texts.h"

#include <langinfo.h>

#include "gui/report_texts/text_table.h"

namespace qel::gui {

namespace {

using detail::FindId;
using detail::IsAscending;
using detail::TextRow;

// QT_TRID_NOOP only marks the id for the translation tools; qtTrId looks up the translation at
// each call, so a constexpr table still follows a change of language.
constexpr TextRow kWeekdays[] = {
    {0, QT_TRID_NOOP("reports-Sunday")},    {1, QT_TRID_NOOP("reports-Monday")},   {2, QT_TRID_NOOP("reports-Tuesday")},
    {3, QT_TRID_NOOP("reports-Wednesday")}, {4, QT_TRID_NOOP("reports-Thursday")}, {5, QT_TRID_NOOP("reports-Friday")},
    {6, QT_TRID_NOOP("reports-Saturday")},
};
static_assert(IsAscending(kWeekdays));

constexpr TextRow kMonths[] = {
    {0, QT_TRID_NOOP("reports-January")},   {1, QT_TRID_NOOP("reports-February")},
    {2, QT_TRID_NOOP("reports-March")},     {3, QT_TRID_NOOP("reports-April")},
    {4, QT_TRID_NOOP("reports-May")},       {5, QT_TRID_NOOP("reports-June")},
    {6, QT_TRID_NOOP("reports-July")},      {7, QT_TRID_NOOP("reports-August")},
    {8, QT_TRID_NOOP("reports-September")}, {9, QT_TRID_NOOP("reports-October")},
    {10, QT_TRID_NOOP("reports-November")}, {11, QT_TRID_NOOP("reports-December")},
};
static_assert(IsAscending(kMonths));

constexpr TextRow kDetectSources[] = {
    {types::DetectSource::QRB, QT_TRID_NOOP("reports-QRB/PQRB")},
    {types::DetectSource::Sandbox, QT_TRID_NOOP("reports-Sandbox")},
};
static_assert(IsAscending(kDetectSources));
// Used for a source other than QRB and Sandbox, a newly added one included, until it has a row of
// its own.
const char* const kOtherDetectSource = QT_TRID_NOOP("reports-local database");

constexpr TextRow kInitiators[] = {
    {types::Initiator::SecurityCenter, QT_TRID_NOOP("reports-Security Center")},
    {types::Initiator::User, QT_TRID_NOOP("reports-User")},
    {types::Initiator::Scheduler, QT_TRID_NOOP("reports-Scheduler")},
};
static_assert(IsAscending(kInitiators));
const char* const kOtherInitiator = QT_TRID_NOOP("reports-Application");

const char* const kAccepted = QT_TRID_NOOP("reports-Agreement acceptance accepted");
const char* const kDenied = QT_TRID_NOOP("reports-Agreement acceptance denied");

// Gaps are valid: 5, 8 and 9, for example, have no row, and such an id leaves the caller's text as
// it was.
constexpr TextRow kTaskNames[] = {
    {1, QT_TRID_NOOP("reports-File Threat Protection")},
    {2, QT_TRID_NOOP("reports-Scan my computer")},
    {3, QT_TRID_NOOP("reports-Custom scan")},
    {4, QT_TRID_NOOP("reports-Critical areas scan")},
    {6, QT_TRID_NOOP("reports-Update")},
    {7, QT_TRID_NOOP("reports-Update rollback")},
    {10, QT_TRID_NOOP("reports-Storage")},
    {11, QT_TRID_NOOP("reports-File Integrity Monitoring")},
    {12, QT_TRID_NOOP("reports-Firewall Management")},
    {13, QT_TRID_NOOP("reports-Anti-Cryptor")},
    {14, QT_TRID_NOOP("reports-Web Threat Protection")},
    {15, QT_TRID_NOOP("reports-Device Control")},
    {16, QT_TRID_NOOP("reports-Removable Drives Monitoring")},
    {17, QT_TRID_NOOP("reports-Network Threat Protection")},
    {18, QT_TRID_NOOP("reports-Scan docker containers")},
    {20, QT_TRID_NOOP("reports-Behavior Detection")},
    {21, QT_TRID_NOOP("reports-Application Control")},
    {26, QT_TRID_NOOP("reports-Web-Control")},
    {29, QT_TRID_NOOP("reports-Sandbox")},
    {30, QT_TRID_NOOP("task-name-MovaPrevention")},
    {32, QT_TRID_NOOP("task-name-EdrbPrevention")},
};
static_assert(IsAscending(kTaskNames));
// Must equal the highest id in kTaskNames: a row 33 added with 32 left here would never be
// reached, as GetLocalizedTaskName returns before the lookup.
constexpr core::TaskId kLastBuiltInTask = 32;

template <std::size_t N>
void SetIfKnown(const TextRow (&rows)[N], std::int64_t value, QString& text) {
    if (const char* id = FindId(rows, value)) text = qtTrId(id);
}

template <std::size_t N>
void SetOrOther(const TextRow (&rows)[N], std::int64_t value, const char* other, QString& text) {
    const char* id = FindId(rows, value);
    text = qtTrId(id ? id : other);
}

}  // namespace

// nl_langinfo points to the item's raw byte, not to a printed digit, so the byte is the number
// itself: 1 gives 0 (Sunday), 2 gives 1 (Monday).
int GetFirstWeekday() {
    // The item counts the days from 1 (Sunday).
    return static_cast<unsigned char>(nl_langinfo(_NL_TIME_FIRST_WEEKDAY)[0]) - 1;
}

void GetLocalizedWeekday(int weekday, QString& text) {
    SetIfKnown(kWeekdays, weekday, text);
}

void GetLocalizedMonth(int month, QString& text) {
    SetIfKnown(kMonths, month, text);
}

void GetLocalizedDetectSource(types::DetectSource::Type source, QString& text) {
    SetOrOther(kDetectSources, source, kOtherDetectSource, text);
}

void GetLocalizedInitiator(types::Initiator::Type initiator, QString& text) {
    SetOrOther(kInitiators, initiator, kOtherInitiator, text);
}

void GetLocalizedAgreementAcceptance(types::AgreementAcceptance::Type acceptance, QString& text) {
    // Any value other than Accepted reads as denied, so an unexpected code is not shown as
    // consent.
    text = qtTrId(acceptance == types::AgreementAcceptance::Accepted ? kAccepted : kDenied);
}

void GetLocalizedTaskName(core::TaskId id, QString& text) {
    // The whole 64-bit id is compared: 2^32 + 1 must not pass for task 1.
    if (id < 1 || id > kLastBuiltInTask) return;
    // The cast cannot change the value: the check above leaves only 1 to 32.
    SetIfKnown(kTaskNames, static_cast<std::int64_t>(id), text);
}

}  // namespace qel::gui
