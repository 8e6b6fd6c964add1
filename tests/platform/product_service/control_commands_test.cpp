// Every control command of the stand-in, sent to the service as built (sanitized in the test
// build) with its arguments at their bounds and malformed: the program's tests meet the
// stand-in only as an unsanitized peer, so a command that only they sent ran unchecked (a read
// past a buffer in use-qrb passed CI). The commands come from the service's own list, so one
// added without rows here fails.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "control_client.h"
#include "standin_process.h"

namespace {

using vorn::test::StandinProcess;

// One command sent: accepted, its answer starting with `answer`; or refused, the reason
// holding `answer`. alone: it stalls or ends the service, so it runs on a service of its own.
struct CommandRow {
    // The command's name comes first, then its arguments. The tests read words[0] unchecked, so a
    // row must hold at least the name.
    std::vector<std::string> words;
    bool accepted;
    // An empty answer on an accepted row fits any text, since every string starts with the empty
    // one. The store-hold row without an argument and the temp-scan rows use this, and there only
    // the sign of the result is checked.
    std::string answer;
    // The default lets Ok and No leave the fourth value out; Alone is the one that sets it.
    bool alone = false;
};

// Joins the words with blanks for failure messages and cuts the text at 200 bytes. Without the
// cut, a failing backup-remove row of 100001 words would bury the rest of the log. The cut counts
// bytes, so it can fall inside a UTF-8 character.
std::string Spelled(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
    return text.size() > 200 ? text.substr(0, 200) + "..." : text;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// CommandRow. Without it, a parameter of the alone tests would be printed as raw bytes.
void PrintTo(const CommandRow& row, std::ostream* out) {
    *out << Spelled(row.words);
}

// A decimal number one up or one down, past every integer type's range.
std::string Beside(const std::string& number, int by) {
    // The number must be plain decimal: an optional minus, then digits with no leading zeros and
    // no plus sign. Of `by` only the sign counts, so 5 would step by one just as 1 does.
    const bool negative = number[0] == '-';
    std::string digits = negative ? number.substr(1) : number;
    // Zero is taken first because it has no sign to go by: a step down has to produce a minus, and
    // the borrow below would run off the front of a string that holds only zeros.
    if (digits == "0") return by > 0 ? "1" : "-1";
    // The magnitude grows when the step leads away from zero.
    if ((by > 0) != negative) {
        // Adds one with a carry from the right: trailing nines turn to zeros and the digit before
        // them goes up, so "199" becomes "200". For a negative number this is the step down:
        // "-128" has the digits "128", which become "129", and the result is "-129".
        int i = static_cast<int>(digits.size()) - 1;
        while (i >= 0 && digits[static_cast<std::size_t>(i)] == '9') digits[static_cast<std::size_t>(i--)] = '0';
        // Every digit was a nine and is a zero now, so the number gets one digit longer: "99" has
        // become "00" and ends as "100".
        if (i < 0)
            digits.insert(0, "1");
        else
            ++digits[static_cast<std::size_t>(i)];
    } else {
        // Subtracts one with a borrow from the right: trailing zeros turn to nines and the digit
        // before them goes down, so "36500" becomes "36499". The loop needs no check for the front
        // of the string, because zero has returned above and another number without leading zeros
        // has a nonzero digit to stop at.
        int i = static_cast<int>(digits.size()) - 1;
        while (digits[static_cast<std::size_t>(i)] == '0') digits[static_cast<std::size_t>(i--)] = '9';
        // This digit is at least '1', so it can't fall below '0'.
        --digits[static_cast<std::size_t>(i)];
        // A borrow from a leading 1 leaves one zero in front: "100" has become "099" and must be
        // sent as "99". The size check keeps the single "0" that "1" turns into.
        if (digits.size() > 1 && digits[0] == '0') digits.erase(0, 1);
        // Stepping "-1" up arrives here. Returning early keeps the sign from being put back, which
        // would give "-0".
        if (digits == "0") return "0";
    }
    // The sign never changes on this path, since zero and the step onto zero have both returned
    // already.
    return (negative ? "-" : "") + digits;
}

// Collects the rows through chained calls. Each method returns the table itself, and the order of
// the calls is the order in which the rows are sent, so moving a call changes the state that later
// rows meet.
class CommandTable {
public:
    // Adds a row that must be accepted, with an answer that starts with the given text. Because
    // only the start is compared, "added 1..1" would also fit "added 1..10".
    CommandTable& Ok(std::vector<std::string> words, std::string answer) {
        m_rows.push_back({std::move(words), true, std::move(answer)});
        return *this;
    }
    // Adds a row that must be refused. The reason may stand anywhere in the answer, so a row can
    // name just the telling part, such as "is not JSON", and leave out the words around it.
    CommandTable& No(std::vector<std::string> words, std::string reason) {
        m_rows.push_back({std::move(words), false, std::move(reason)});
        return *this;
    }
    // Adds an accepted row that the shared service never gets. It starts from a fresh service, so
    // it can't count on the rows above it, and the rows below can't count on it: backup-add of
    // 100000 expects ids from 1, whatever was added before it in the table.
    CommandTable& Alone(std::vector<std::string> words, std::string answer) {
        m_rows.push_back({std::move(words), true, std::move(answer), true});
        return *this;
    }
    // A number from low to high in place of the "#" in a word: each bound exactly, one inside it
    // and one outside it (refused for `reason`).
    CommandTable& Bounds(const std::vector<std::string>& words, const std::string& low, const std::string& high,
                         const std::string& answer, const std::string& reason) {
        // Fills in the number at the first "#" of each word and leaves words without one as they
        // are. It works on a copy, so the pattern can be filled again for the next number.
        const auto with = [&](const std::string& number) {
            std::vector<std::string> filled = words;
            for (std::string& word : filled)
                if (const std::size_t at = word.find('#'); at != std::string::npos) word.replace(at, 1, number);
            return filled;
        };
        // One call adds six rows. For "0" to "255" they are 0 and 1 accepted, -1 refused, then 254
        // and 255 accepted and 256 refused. The range needs at least two numbers, or the step
        // inside it would land outside; for "0" to "1" some rows just repeat.
        Ok(with(low), answer).Ok(with(Beside(low, 1)), answer).No(with(Beside(low, -1)), reason);
        // The last value the service accepts is the high bound, and that is what stays set for the
        // rows that follow. After the latency bounds this is 600000 milliseconds, which is why the
        // next row sets the same slot back to 0.
        return Ok(with(Beside(high, -1)), answer).Ok(with(high), answer).No(with(Beside(high, 1)), reason);
    }
    // The reference is good only as long as the table lives; the one caller copies the rows before
    // its table goes.
    [[nodiscard]] const std::vector<CommandRow>& Rows() const { return m_rows; }

private:
    // Kept in sending order, with the alone rows in between at the place where they were added.
    std::vector<CommandRow> m_rows;
};

// The bounds are text, not numbers, because the rows also need the value just outside each of
// them, and the one beyond the 64-bit bounds fits no standard integer type that is sure to be
// there.
constexpr const char* kInt32Min = "-2147483648";
constexpr const char* kInt32Max = "2147483647";
// It is the high bound for codes too, in rows whose low bound is kInt32Min. A 32-bit code is taken
// signed or in its unsigned spelling: -1 and 4294967295 are the same 32 bits.
constexpr const char* kUint32Max = "4294967295";
constexpr const char* kInt64Min = "-9223372036854775808";
// One up from here is 9223372036854775808, the number that the object id rows further down spell
// out as the first one that can't be parsed.
constexpr const char* kInt64Max = "9223372036854775807";
// Beside turns only the last digit here, giving 18446744073709551616, which no unsigned 64-bit
// parse can hold.
constexpr const char* kUint64Max = "18446744073709551615";

// In the order sent, on one service of the `empty` scenario (stepped clock, no stored object):
// each row may count on what the rows before it left. The tasks come last: a scan's detections
// store objects, whose ids the backup rows would no longer know.
const std::vector<CommandRow>& Table() {
    // Built on the first call and kept until the program ends, so the coverage test, the shared
    // run and the alone rows all see the same list, whichever asks first.
    static const std::vector<CommandRow> rows = [] {
        // Many rows expect what an earlier row caused, so read around a row before moving or
        // deleting it. The first start of Scan_My_Computer must succeed for the second to be
        // refused with "runs already", and the clock steps later on are meant to find that task
        // running. In the backup rows, adding 1 and then 2 objects uses the ids 1 to 3, so the
        // first save must answer "saved 4"; another accepted add before it would shift that
        // number.
        CommandTable t;
        // Events: the kind, each field form, each value type at its bounds.
        t.Ok({"inject", "ThreatDetected"}, "injected")
            .No({"inject"}, "an event kind is needed")
            .Bounds({"inject", "#"}, kInt32Min, kInt32Max, "injected", "bad event")
            .No({"inject", "NoSuchEvent"}, "bad event")
            .No({"inject", "6", "DetectName"}, "is not FIELD=VALUE")
            .No({"inject", "6", "Bogus=s16:x"}, "unknown field 'Bogus'")
            .No({"inject", "6", "DetectName=eicar"}, "has no type")
            .No({"inject", "6", "DetectName=text:x"}, "unknown value type 'text'")
            .Bounds({"inject", "6", "DetectName=i8:#"}, "-128", "127", "injected", "bad i8")
            .Bounds({"inject", "6", "DetectName=i16:#"}, "-32768", "32767", "injected", "bad i16")
            .Bounds({"inject", "6", "DetectName=i32:#"}, kInt32Min, kInt32Max, "injected", "bad i32")
            .Bounds({"inject", "6", "DetectName=i64:#"}, kInt64Min, kInt64Max, "injected", "bad i64")
            .Bounds({"inject", "6", "DetectName=u8:#"}, "0", "255", "injected", "bad u8")
            .Bounds({"inject", "6", "DetectName=u16:#"}, "0", "65535", "injected", "bad u16")
            .Bounds({"inject", "6", "DetectName=u32:#"}, "0", kUint32Max, "injected", "bad u32")
            .Bounds({"inject", "6", "DetectName=u64:#"}, "0", kUint64Max, "injected", "bad u64")
            .Bounds({"inject", "6", "DetectName=datetime:#"}, kInt64Min, kInt64Max, "injected", "bad datetime")
            .No({"inject", "6", "DetectName=u8:0x"}, "bad u8")
            .Ok({"inject", "6", "DetectName=bool:true", "FileName=bool:false"}, "injected")
            .No({"inject", "6", "DetectName=bool:yes"}, "bad flag")
            .Ok({"inject", "6", "DetectName=double:-1.5e308"}, "injected")
            .No({"inject", "6", "DetectName=double:1.5x"}, "bad double")
            .No({"inject", "6", "DetectName=double:"}, "bad double")
            .Ok({"inject", "6", "DetectName=s8:", "FileName=s16:"}, "injected")
            .Ok({"inject", "6", "DetectName=s8:\xc3\xa9t\xc3\xa9", "FileName=s16:\xe2\x80\xae\xf0\x9f\x98\x80"},
                "injected")
            .Ok({"inject", "6", "0=s16:x", "1=s16:x"}, "injected")
            .No({"inject", "6", "-1=s16:x"}, "unknown field '-1'")
            .Ok({"inject", "6", "2147483646=s16:x", "2147483647=s16:x"}, "injected")
            .No({"inject", "6", "2147483648=s16:x"}, "bad field")
            .Bounds({"inject", "6", "danger=#"}, kInt32Min, kInt32Max, "injected", "bad danger")
            .Ok({"inject", "6", "danger=Critical"}, "injected")
            .Bounds({"inject", "6", "initiator=#"}, kInt32Min, kInt32Max, "injected", "bad initiator")
            .Ok({"inject", "6", "initiator=User"}, "injected")
            .Bounds({"inject", "6", "date=#"}, kInt64Min, kInt64Max, "injected", "bad date")
            .Bounds({"inject", "6", "user=#:name"}, kInt32Min, kInt32Max, "injected", "bad user id")
            .Ok({"inject", "6", "user=1000:"}, "injected")
            .No({"inject", "6", "user=1000"}, "user needs UID:NAME")
            .Bounds({"inject", "6", "rt.#=u32:1"}, kInt32Min, kInt32Max, "injected", "bad runtime field")
            .No({"inject", "6", "rt.x=u32:1"}, "bad runtime field")
            .No({"inject", "6", "rt.1=1"}, "has no type");
        // An event waits for the next answer of a call.
        t.Ok({"push-before-answer", "ThreatDetected", "DetectName=s16:x"}, "armed")
            .No({"push-before-answer"}, "an event kind is needed")
            .No({"push-before-answer", "6", "DetectName=u8:256"}, "bad u8");
        // A flood's rate and length; one event a second goes on until the service ends.
        t.Ok({"flood", "ThreatDetected", "1", "0"}, "flooding")
            .Ok({"flood", "ThreatDetected", "2", "0"}, "flooding")
            .No({"flood", "ThreatDetected", "0", "0"}, "a flood needs a rate above 0")
            .No({"flood", "ThreatDetected", "-1", "0"}, "bad rate")
            .Ok({"flood", "ThreatDetected", "999999", "0"}, "flooding")
            .Ok({"flood", "ThreatDetected", "1000000", "0"}, "flooding")
            .No({"flood", "ThreatDetected", "1000001", "0"}, "bad rate")
            .Ok({"flood", "ThreatDetected", "1", "3600", "DetectName=s16:flood"}, "flooding")
            .No({"flood", "ThreatDetected", "1", "3601"}, "bad seconds")
            .No({"flood", "ThreatDetected", "1", "-1"}, "bad seconds")
            .No({"flood", "ThreatDetected", "1"}, "flood takes")
            .No({"flood", "ThreatDetected", "1", "1", "Bogus=s16:x"}, "unknown field 'Bogus'");
        // Roles, connections, failures and latencies armed for the program's calls.
        t.Bounds({"role", "#", "4"}, "0", kUint32Max, "role set", "bad uid")
            .Bounds({"role", "65534", "#"}, "0", "7", "role set", "bad role bits")
            .No({"role", "65534"}, "role takes 2 arguments")
            .Ok({"drop"}, "dropped")
            .No({"drop", "all"}, "drop takes 0 arguments")
            .Bounds({"fail", "IEventStorer", "#", "0x80000045"}, "0", "255", "armed", "bad slot")
            .Bounds({"fail", "IEventStorer", "4", "#"}, kInt32Min, kUint32Max, "armed", "bad code")
            .Ok({"fail", "IEventStorer", "4", "0xFFFFFFFF"}, "armed")
            .No({"fail", "IEventStorer", "4", "0x100000000"}, "bad code")
            .Bounds({"fail", "#", "0", "-1"}, "0", kUint32Max, "armed", "bad interface")
            .No({"fail", "NoSuchInterface", "0", "-1"}, "bad interface")
            .No({"fail", "IEventStorer", "4"}, "fail takes 3 arguments")
            .Ok({"fail", "clear"}, "cleared")
            .No({"fail", "clear", "now"}, "fail takes 3 arguments")
            .Ok({"fail-lookup", "IAppInfoProvider"}, "armed")
            .Ok({"fail-lookup", "IAppInfoProvider", kInt32Min}, "armed")
            .Ok({"fail-lookup", "IAppInfoProvider", "-2147483647"}, "armed")
            .No({"fail-lookup", "IAppInfoProvider", "-2147483649"}, "bad code")
            .Ok({"fail-lookup", "IAppInfoProvider", "-1"}, "armed")
            .No({"fail-lookup", "IAppInfoProvider", "0"}, "needs a negative code")
            .No({"fail-lookup", "IAppInfoProvider", kInt32Max}, "needs a negative code")
            .Ok({"fail-lookup", "IAppInfoProvider", "0x80000000"}, "armed")
            .No({"fail-lookup", "NoSuchInterface"}, "bad interface")
            .No({"fail-lookup"}, "fail-lookup takes INTERFACE [CODE]")
            .No({"fail-lookup", "IAppInfoProvider", "-1", "-1"}, "fail-lookup takes INTERFACE [CODE]")
            .Ok({"fail", "clear"}, "cleared")
            .Bounds({"latency", "IEventStorer", "4", "#"}, "0", "600000", "set", "bad milliseconds")
            .Ok({"latency", "IEventStorer", "4", "0"}, "set")
            .Bounds({"latency", "IEventStorer", "#", "0"}, "0", "255", "set", "bad slot")
            .No({"latency", "IEventStorer", "4"}, "latency takes 3 arguments")
            .Ok({"held"}, "0\n")
            .No({"held", "now"}, "held takes 0 arguments")
            .Ok({"release"}, "0\n")
            .No({"release", "all"}, "release takes 0 arguments");
        // The store: seeded, held and let go. Seeding the largest count (100000000) takes
        // minutes: that count is sent with a bad span, refused for the span once the count
        // was read.
        t.Ok({"seed", "0"}, "seeded 0")
            .Ok({"seed", "1"}, "seeded 1")
            .No({"seed", "-1"}, "bad count")
            .No({"seed", "100000000", "-1"}, "bad days")
            .No({"seed", "100000001"}, "bad count")
            .Bounds({"seed", "3", "#"}, "0", "36500", "seeded 3", "bad days")
            .No({"seed"}, "seed takes 1 argument")
            .No({"seed", "1", "2", "3"}, "seed takes 1 argument")
            .Ok({"store-hold"}, "")
            .Ok({"store-hold", "on"}, "holding")
            .Ok({"store-hold", "off"}, "released")
            .No({"store-hold", "maybe"}, "store-hold takes on, off or nothing")
            .No({"store-hold", "on", "now"}, "store-hold takes on, off or nothing")
            .Ok({"hang-bulk", "on"}, "hanging")
            .Ok({"hang-bulk", "off"}, "serving")
            .No({"hang-bulk"}, "hang-bulk takes on or off")
            .No({"hang-bulk", "maybe"}, "hang-bulk takes on or off")
            .Ok({"loop-pause", "0"}, "pausing")
            .Ok({"loop-pause", "1"}, "pausing")
            .No({"loop-pause", "-1"}, "bad milliseconds")
            .No({"loop-pause", "60001"}, "bad milliseconds")
            .No({"loop-pause"}, "loop-pause takes 1 argument")
            .Alone({"loop-pause", "59999"}, "pausing")
            .Alone({"loop-pause", "60000"}, "pausing")
            .Ok({"state"}, "{")
            .No({"state", "now"}, "state takes 0 arguments")
            .No({"stop", "now"}, "stop takes 0 arguments")
            .Alone({"stop"}, "stopping");
        // The application's state: switches, numbers and the policy.
        t.Ok({"popups", "off"}, "set")
            .Ok({"popups", "on"}, "set")
            .No({"popups", "maybe"}, "is neither on nor off")
            .No({"popups"}, "popups takes on|off")
            .Ok({"sandbox", "active"}, "set")
            .Ok({"sandbox", "inactive"}, "set")
            .No({"sandbox", "on"}, "is neither active nor inactive")
            .Bounds({"bases", "#"}, "0", "3", "set", "bad bases state")
            .Ok({"rollback-available", "yes"}, "set")
            .Ok({"rollback-available", "no"}, "set")
            .No({"rollback-available", "true"}, "is neither yes nor no")
            .Bounds({"restart-state", "#"}, "0", "5", "set", "bad restart state")
            .No({"restart-state"}, "restart-state takes STATE (0-5)")
            .Bounds({"component", "#", "1"}, "0", "15", "set", "bad slot")
            .Bounds({"component", "3", "#", "on"}, kInt32Min, kInt32Max, "set", "bad availability")
            .Ok({"component", "3", "1", "off"}, "set")
            .No({"component", "3", "1", "maybe"}, "is neither on nor off")
            .No({"component", "3"}, "component takes SLOT AVAILABILITY [on|off]")
            .Bounds({"policy", "on", "#"}, "0", "1", "set", "bad policy type")
            .Ok({"policy", "on"}, "set")
            .Ok({"policy", "off"}, "set")
            .No({"policy", "off", "1"}, "policy off takes nothing more")
            .No({"policy", "maybe"}, "is neither on nor off")
            .Ok({"policy-lock", "on"}, "set")
            .Ok({"policy-lock", "off"}, "set")
            .No({"policy-lock", "yes"}, "is neither on nor off")
            .Ok({"policy-locked", "QrbSettings.UseQRB", "TraceSettings.TraceLevel"}, "set")
            .Ok({"policy-locked"}, "set")
            .Bounds({"policy-details", "Policy", "#", "Group"}, "0", kInt32Max, "set", "bad apply time")
            .Ok({"policy-details", "Policy", "1700000000", "Group", "Profile one", "Profile two"}, "set")
            .No({"policy-details", "Policy", "1"}, "policy-details takes NAME APPLIED GROUP")
            .Ok({"policy-section", "present", "true", "false"}, "set")
            .Ok({"policy-section", "absent"}, "set")
            .No({"policy-section", "present", "yes", "false"}, "is neither true nor false")
            .No({"policy-section", "absent", "now"}, "policy-section takes absent | present USEAEP MANDATORY")
            .No({"policy-section"}, "policy-section takes absent | present USEAEP MANDATORY");
        // The answers the application's settings give.
        std::vector<std::string> sixtyFour = {"app-settings-answer", "0x80000001"};
        // The name of the vector counts arguments, not words: the code and 63 message entries,
        // "0:a,b" to "62:a,b", make 64 arguments after the command's name. This is the longest
        // form that must be accepted.
        for (int i = 0; i < 63; ++i) sixtyFour.push_back(std::to_string(i) + ":a,b");
        // A copy, because the 64 arguments themselves are still sent as an accepted row.
        std::vector<std::string> sixtyFive = sixtyFour;
        // A bare id is a valid entry, as the "7" in a row below shows, so the number of arguments
        // is the only thing that can get this row refused.
        sixtyFive.push_back("64");
        // The two long rows are passed as named vectors and the others as lists in place. The
        // refusal for 65 arguments is the same usage text as for none at all.
        t.Bounds({"app-settings-answer", "#"}, kInt32Min, kUint32Max, "set", "bad code")
            .Bounds({"app-settings-answer", "-1", "#:x"}, "0", kInt32Max, "set", "bad message id")
            .Ok({"app-settings-answer", "-1", "7", "8:", "9:one,,three"}, "set")
            .Ok(sixtyFour, "set")
            .No(sixtyFive, "app-settings-answer takes")
            .Ok({"app-settings-answer", "clear"}, "set")
            .No({"app-settings-answer", "clear", "now"}, "app-settings-answer clear takes nothing more")
            .No({"app-settings-answer"}, "app-settings-answer takes")
            .Bounds({"app-settings-read", "#", "-1"}, "0", "7", "set", "bad role bits")
            .Bounds({"app-settings-read", "1", "#"}, kInt32Min, kUint32Max, "set", "bad code")
            .Ok({"app-settings-read", "1", "default"}, "set")
            .No({"app-settings-read", "1"}, "app-settings-read takes ROLE CODE|default");
        // The backup storage: its settings, then objects added, changed and removed by id.
        t.Bounds({"backup-overflow", "#"}, kInt32Min, kUint32Max, "set", "bad code")
            .Ok({"backup-overflow", "1"}, "set")
            .Bounds({"backup-settings", "#", "30"}, "0", kUint32Max, "set", "bad size")
            .Bounds({"backup-settings", "1024", "#", "/var/backup"}, kInt32Min, kInt32Max, "set", "bad days")
            .No({"backup-settings", "1024"}, "backup-settings takes MAXMB DAYS [FOLDER]")
            .No({"backup-settings", "1024", "30", "/a", "/b"}, "backup-settings takes MAXMB DAYS [FOLDER]")
            .Ok({"backup-add", "1"}, "added 1..1")
            .Ok({"backup-add", "2"}, "added 2..3")
            .No({"backup-add", "0"}, "bad count")
            .No({"backup-add", "100001"}, "bad count")
            .Alone({"backup-add", "100000"}, "added 1..100000")
            .Ok({"backup-save", "/home/user/a.bin", "EICAR"}, "saved 4")
            .Bounds({"backup-save", "/home/user/b.bin", "EICAR", "#"}, "0", "5", "saved ", "bad danger")
            .Bounds({"backup-save", "/home/user/c.bin", "EICAR", "4", "#"}, "0", kInt64Max, "saved ", "bad size")
            .No({"backup-save", "/home/user/a.bin"}, "backup-save takes PATH DETECTNAME")
            .Bounds({"backup-added-time", "1", "#"}, "0", kUint64Max, "set", "bad file time")
            .No({"backup-added-time", "1", "12x"}, "bad file time")
            .No({"backup-added-time", "1", ""}, "bad file time")
            .No({"backup-added-time", "1"}, "backup-added-time takes OBJECTID FILETIME");
        // An object id is parsed up to the largest signed 64-bit number, then looked up.
        for (const char* command : {"backup-fail-restore", "backup-fail-remove", "backup-added-time"}) {
            // Gives each command a second argument that it accepts: a file time can't be negative,
            // while the two failure commands want a negative code or 0. With that argument good, a
            // refusal in the rows below can only be about the id.
            const std::string second = std::string(command) == "backup-added-time" ? "0" : "-1";
            // Object 1 exists since the first backup-add row, so these rows must stay between that
            // row and the one that removes it. The ids 0 and kInt64Max are valid numbers that name
            // no object, while -1 and the number after kInt64Max must fail earlier, as numbers,
            // which the different reasons tell apart.
            t.Ok({command, "1", second}, "set")
                .No({command, "0", second}, "no stored object 0")
                .No({command, kInt64Max, second}, "no stored object")
                .No({command, "9223372036854775808", second}, "bad object id")
                .No({command, "-1", second}, "bad object id");
        }
        // A failure's code: negative (or its unsigned spelling), or 0 to succeed again.
        t.Ok({"backup-fail-remove", "2", kInt32Min}, "set")
            .Ok({"backup-fail-remove", "2", "-2147483647"}, "set")
            .No({"backup-fail-remove", "2", "-2147483649"}, "bad code")
            .Ok({"backup-fail-remove", "2", "0"}, "set")
            .No({"backup-fail-restore", "2", "1"}, "a failure needs a negative code, or 0")
            .No({"backup-fail-restore", "2", kInt32Max}, "a failure needs a negative code, or 0")
            .Ok({"backup-fail-restore", "2", "2147483648"}, "set")
            .Ok({"backup-fail-restore", "2", kUint32Max}, "set")
            .No({"backup-fail-restore", "2", "4294967296"}, "bad code")
            .Ok({"backup-fail-restore", "2", "0"}, "set")
            .No({"backup-fail-restore", "2"}, "takes OBJECTID CODE")
            .Ok({"backup-remove-soon", "1"}, "set")
            .No({"backup-remove-soon", "0"}, "no stored object 0")
            .No({"backup-remove-soon", "9223372036854775808"}, "bad object id")
            .No({"backup-remove-soon"}, "backup-remove-soon takes OBJECTID")
            .Ok({"backup-remove-calls"}, "\n")
            .No({"backup-remove-calls", "now"}, "backup-remove-calls takes nothing");
        // Removal by the product: one id, then the most ids one command takes (the same one
        // listed again is removed once).
        std::vector<std::string> most = {"backup-remove"};
        // The size counts the command's name, so this fills in 100000 ids, all of them "3". The
        // resize keeps the name already at the front.
        most.resize(100001, "3");
        // Copied before the vector is sent, as both lengths are needed: 100000 ids must be
        // accepted and 100001 refused.
        std::vector<std::string> tooMany = most;
        tooMany.push_back("3");
        // The order shows that a refused removal removes nothing. The row with object 2 and a bad
        // id comes before the last one, which still has to find object 2; the list that is one id
        // too long comes before the accepted one, which still has to find object 3. Object 4, in
        // the last row, is the one made by the first backup-save.
        t.Ok({"backup-remove", "1"}, "set")
            .No({"backup-remove", "1"}, "no stored object 1")
            .No({"backup-remove", "2", "9223372036854775808"}, "bad object id")
            .No(tooMany, "backup-remove takes OBJECTID...")
            .Ok(most, "set")
            .No({"backup-remove"}, "backup-remove takes OBJECTID...")
            .Ok({"backup-remove", "2", "2", "4"}, "set");
        // The settings page's switches.
        t.Ok({"proxy-is", "http://proxy:3128"}, "no\n")
            .No({"proxy-is"}, "proxy-is takes ADDRESS")
            .No({"proxy-is", "a", "b"}, "proxy-is takes ADDRESS")
            .Ok({"use-qrb", "No"}, "set")
            .Ok({"use-qrb", "Extended"}, "set")
            .Ok({"use-qrb", "Basic"}, "set")
            .No({"use-qrb", "Full"}, "is not No, Extended or Basic")
            .No({"use-qrb", "basic"}, "is not No, Extended or Basic")
            .No({"use-qrb"}, "use-qrb takes No|Extended|Basic")
            .No({"use-qrb", "No", "Basic"}, "use-qrb takes No|Extended|Basic")
            .Ok({"on-access-blocking", "on"}, "set")
            .Ok({"on-access-blocking", "off"}, "set")
            .No({"on-access-blocking", "yes"}, "is neither on nor off")
            .No({"on-access-blocking"}, "on-access-blocking takes on|off");
        // Tasks and statistics. A task's counters at their bounds, then the clock stepped with
        // the task running: what the engine adds to them.
        t.Ok({"clock", "real"}, "clock real")
            .Ok({"clock", "stepped"}, "clock stepped")
            .No({"clock", "fast"}, "clock is real or stepped")
            .No({"clock"}, "clock takes 1 argument")
            .Ok({"start", "Scan_My_Computer"}, "started")
            .No({"start", "Scan_My_Computer"}, "runs already")
            .No({"start", "Scan_Template"}, "is a template")
            .No({"start", "No_Such_Task"}, "No_Such_Task")
            .No({"start"}, "start takes 1 argument")
            .Ok({"oas", "off"}, "set")
            .Ok({"oas", "on"}, "set")
            .No({"oas", "maybe"}, "oas is on or off")
            .Bounds({"task-state", "Update", "#"}, "0", "7", "set", "bad task state")
            .Ok({"task-state", "Update", "Stopped"}, "set")
            .No({"task-state", "Update", "Sleeping"}, "bad task state")
            .No({"task-state", "No_Such_Task", "Stopped"}, "No_Such_Task")
            .No({"task-state", "Update"}, "task-state takes 2 arguments")
            .Ok({"task-setting", "Scan_My_Computer", "ActionOnThreat", "2"}, "set")
            .Ok({"task-setting", "Scan_My_Computer", "ScanScopes", R"([{"Path":"/srv","Enabled":false}])"}, "set")
            .No({"task-setting", "Scan_My_Computer", "ActionOnThreat", "\"two\""}, "takes another type")
            .No({"task-setting", "Scan_My_Computer", "ActionOnThreat", "{"}, "is not JSON")
            .No({"task-setting", "Scan_My_Computer", "NoSuchField", "1"}, "has no setting")
            .No({"task-setting", "No_Such_Task", "ActionOnThreat", "1"}, "No_Such_Task")
            .No({"task-setting", "Scan_My_Computer", "ActionOnThreat"}, "task-setting takes 3 arguments")
            .Ok({"task-rights", "true", "false"}, "set")
            .Ok({"task-rights", "false", "true"}, "set")
            .No({"task-rights", "yes", "false"}, "bad flag")
            .No({"task-rights", "true"}, "task-rights takes 2 arguments")
            .Bounds({"hide-task", "Update", "#"}, "0", "7", "set", "bad role bits")
            .Ok({"hide-task", "Update", "0"}, "set")
            .No({"hide-task", "No_Such_Task", "1"}, "No_Such_Task")
            .Ok({"update-fails", "true"}, "set")
            .Ok({"update-fails", "false"}, "set")
            .No({"update-fails", "1"}, "bad flag")
            .Ok({"rollback-fails", "true"}, "set")
            .Ok({"rollback-fails", "false"}, "set")
            .No({"rollback-fails"}, "rollback-fails takes 1 argument")
            .Bounds({"counter", "Scan_My_Computer", "#", "1"}, "0", "11", "set", "bad counter index")
            .Bounds({"counter", "Scan_My_Computer", "0", "#"}, kInt64Min, kInt64Max, "set", "bad counter value")
            .No({"counter", "No_Such_Task", "0", "1"}, "No_Such_Task")
            .No({"counter", "Scan_My_Computer", "0"}, "counter takes 3 arguments")
            .Bounds({"step", "#"}, "0", kInt32Max, "stepped", "bad seconds")
            .No({"step"}, "step takes 1 argument")
            .Ok({"statistic-type", "wrong"}, "set")
            .Ok({"statistic-type", "right"}, "set")
            .No({"statistic-type", "other"}, "statistic-type is wrong or right")
            .Bounds({"temp-scan", "#:user"}, "0", kUint32Max, "", "bad uid")
            .Ok({"temp-scan", "1000:user", "scope=/srv", "scope=/home", "custom=false", "sandbox=true"}, "")
            .No({"temp-scan", "1000:user", "custom=maybe"}, "bad flag")
            .No({"temp-scan", "1000:user", "bogus=1"}, "unknown temp-scan argument")
            .No({"temp-scan", "1000:user", "scope"}, "is not KEY=VALUE")
            .No({"temp-scan", "1000"}, "needs its creator as UID:NAME")
            .No({"temp-scan", "1000:"}, "needs its creator as UID:NAME")
            .No({"temp-scan"}, "temp-scan takes");
        // A name the service does not list.
        t.No({"no-such-command"}, "unknown command 'no-such-command'");
        // The lambda's return type is deduced as a plain vector, so the rows are copied out here
        // before `t` is destroyed. Declaring it to return a reference would leave the static with
        // nothing to copy from.
        return t.Rows();
    }();
    return rows;
}

// What the service lists: `vorn-standin-service ctl` without a command prints one command a
// line under "commands:".
std::set<std::string> ListedCommands() {
    // The macro has to be a string literal, as it is joined to the text after it. The command goes
    // through a shell, so a path with blanks would be split. Standard error is read as well, so
    // the list is found whichever stream it is printed on.
    FILE* run = ::popen(VORN_STANDIN_SERVICE " ctl 2>&1", "r");
    // A throw fails the calling test under GoogleTest, so no caller has to check for an unusable
    // result.
    if (!run) throw std::runtime_error("cannot run the service");
    std::string output;
    // The size sets no limit on a line: a longer one arrives in several pieces, which are joined
    // again in `output`.
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, run)) output += buffer;
    ::pclose(run);
    std::set<std::string> names;
    // The line breaks on both sides make sure that the heading is a line of its own and not the
    // same word within a sentence. The one in front also means that at least one line has to come
    // before the heading.
    const std::size_t list = output.find("\ncommands:\n");
    if (list == std::string::npos) throw std::runtime_error("no list of commands in: " + output);
    // 11 is the length of the text searched for: nine characters of "commands:" and two line
    // breaks. Reading therefore starts at the first command; change both together.
    std::istringstream lines(output.substr(list + 11));
    std::string line;
    while (std::getline(lines, line)) {
        // Only the first word of a line is the command's name, and what follows it is dropped.
        // Leading blanks are skipped by the stream, and an empty line gives no word and adds
        // nothing. Reading goes on to the end of the output, so text printed after the list would
        // be taken for commands.
        std::istringstream words(line);
        std::string name;
        if (words >> name) names.insert(name);
    }
    return names;
}

// Guards the coverage itself: a command the service takes and no row here sends would run
// only in the program's tests, unsanitized.
TEST(ControlCommands, EveryCommandTheServiceListsHasRowsAndNoRowNamesAnotherOne) {
    // Compares two sets of names in both directions. It looks at names alone: one row is enough
    // for a command to count as covered, whether it is accepted, refused or alone.
    const std::set<std::string> listed = ListedCommands();
    // A floor against a list that was cut short or read wrongly: with few names, the check for
    // unsent commands would pass without proving much. At least 51 are needed, and fewer end the
    // test here.
    ASSERT_GT(listed.size(), 50u);
    std::set<std::string> sent;
    // The made-up name is left out, because it is in the table precisely for not being listed and
    // would fail the second check.
    for (const CommandRow& row : Table())
        if (row.words[0] != "no-such-command") sent.insert(row.words[0]);
    // The names are gathered first and reported together, so one run shows everything that still
    // needs rows.
    std::string unsent;
    for (const std::string& name : listed)
        if (!sent.count(name)) unsent += " " + name;
    EXPECT_TRUE(unsent.empty()) << "commands the stand-in's own tests never send:" << unsent;
    // The other direction catches a command that was renamed or removed while its rows stayed
    // behind.
    std::string unlisted;
    for (const std::string& name : sent)
        if (!listed.count(name)) unlisted += " " + name;
    EXPECT_TRUE(unlisted.empty()) << "rows for commands the service does not list:" << unlisted;
}

// Whether the service has ended, without reaping it.
bool Ended(pid_t pid) {
    // Zeroed because waitid also returns 0 when WNOHANG finds nothing to report. si_pid then stays
    // 0, so comparing it with the pid tells an ended service from a running one.
    siginfo_t info{};
    // WNOWAIT leaves the ended process waitable, so its exit status can still be collected later;
    // without it, this check would use the status up. WNOHANG keeps the check from blocking while
    // the service runs. The pid must be a child of this process, or waitid fails and the answer is
    // false.
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// One row sent; false when the service has ended on it.
bool Sent(const StandinProcess& service, const CommandRow& row) {
    // A negative result is a refusal and zero or more is acceptance; the text holds the answer or
    // the reason. A wrong answer is recorded as a failure but still returns true, so the caller
    // goes on to the next row. Only the end of the service stops it.
    const product_service::codec::ControlAnswer answer = service.TryCtl(row.words);
    if (row.accepted) {
        // The checks are EXPECT and not ASSERT because ASSERT can't be used in a function that
        // returns a value, and because the text is worth seeing even when the result is wrong.
        EXPECT_GE(answer.result, 0) << Spelled(row.words) << ": refused: " << answer.text;
        // Searching backwards from position 0 can only match at the very start, which makes this a
        // test for a prefix.
        EXPECT_EQ(answer.text.rfind(row.answer, 0), 0u) << Spelled(row.words) << ": " << answer.text;
    } else {
        // Checks the sign of the result apart from the text, so a command that answers with the
        // right words but reports success still fails.
        EXPECT_LT(answer.result, 0) << Spelled(row.words) << ": accepted: " << answer.text;
        EXPECT_NE(answer.text.find(row.answer), std::string::npos) << Spelled(row.words) << ": " << answer.text;
    }
    // ctl stop ends it, as it should.
    if (row.words[0] == "stop" || !Ended(service.Pid())) return true;
    // Names the row, since a report from the service itself doesn't say which command it was
    // handling.
    ADD_FAILURE() << "the service ended on " << Spelled(row.words) << " (its report is above)";
    return false;
}

// Guards every command's handling under the sanitizers: each row, in the table's order, on one
// service, which answers to the end and then ends cleanly.
TEST(ControlCommands, EveryCommandAtItsBoundsAndMalformed) {
    // One process for the whole walk, so what a row leaves behind is there for the next ones.
    StandinProcess service;
    // Once the service has ended, the walk stops: every later row would fail for that reason alone
    // and hide the one that caused it. The return also skips the status check at the end, as the
    // failure is already recorded.
    for (const CommandRow& row : Table())
        if (!row.alone && !Sent(service, row)) return;
    // A leak is reported as the service ends, and changes its status.
    EXPECT_EQ(service.Stop(), 0) << "the service did not end cleanly (its report is above)";
}

// Copies the marked rows out of the table in their order. They become test parameters, so each one
// is a test with its own name and can be run by itself.
std::vector<CommandRow> AloneRows() {
    std::vector<CommandRow> rows;
    for (const CommandRow& row : Table())
        if (row.alone) rows.push_back(row);
    return rows;
}

// Needs no members, because each test starts its own service and takes its row from GetParam.
class ControlCommandAlone : public ::testing::TestWithParam<CommandRow> {};

// The rows that stall the service's loop, end it or cost it most, each on a service of its own.
TEST_P(ControlCommandAlone, IsAnsweredOnAServiceOfItsOwn) {
    // A fresh service, so the row meets none of the state that the shared table builds up.
    StandinProcess service;
    // For stop this is true whether or not the service is still there, which is why the branch
    // below goes by the command and not by this value.
    const bool running = Sent(service, GetParam());
    if (GetParam().words[0] == "stop") {
        // The command has already told the service to end, so this mainly collects the status,
        // which has to be 0.
        EXPECT_EQ(service.Stop(), 0) << "ctl stop ended the service with another status";
    } else if (running) {
        // Only a service still running is killed; one that ended on its row was reported by Sent.
        // No exit status is checked on this path, so these rows are judged by their answer and by
        // the service outliving it.
        service.Kill();  // a paused loop would hold a stop as long
    }
}

// The lambda names each test after its row, so a failure or a filter shows the command instead of
// an index.
INSTANTIATE_TEST_SUITE_P(Rows, ControlCommandAlone, ::testing::ValuesIn(AloneRows()), [](const auto& info) {
    // GoogleTest wants names made of letters, digits and underscores, so "loop-pause" with "59999"
    // becomes "loop_pause59999". Names must also be unique: two alone rows that differ only in
    // punctuation would clash. The cast is needed because isalnum is undefined for negative
    // values, which a plain char can hold.
    std::string name;
    for (const std::string& word : info.param.words)
        for (const char c : word) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
});

}  // namespace
