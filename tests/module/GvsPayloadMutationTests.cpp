// Every valid body, changed one value at a time (cut short, a member removed or renamed, a
// value of another type, deep nesting, numbers out of range, lone surrogates, texts with a
// NUL): parsing never throws, the record is what the reading rules give for the changed body,
// and the writers take the body exactly when every member keeps its documented type.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <variant>

#include "ControlDataBody.h"
#include "ControlDataTypes.h"
#include "GvsControlData.h"
#include "GvsControlDataPrinting.h"
#include "GvsJSONMessages.h"
#include "RapidJsonConfig.h"

using Halden::CGvsControlData;
using Halden::CGvsJSONMessages;
using Halden::CGvsPasswordData;
using Halden::WideJsonDocument;
using Halden::WideJsonValue;

namespace {

using Token = std::variant<std::wstring, rapidjson::SizeType>;
using Path = std::vector<Token>;

// Each kind is one change applied to the single value at a path, with the rest of the body kept as
// it was.
enum class Kind {
    Removed,
    RenamedKey,  // a lone surrogate in the member name: the member is not found
    OtherText,   // "x", for a value that is no string
    EmptyText,   // "", for a string
    Surrogate,   // a lone surrogate appended to a string
    NulText,     // a NUL and more text appended to a string
    Null,
    Number,
    HugeNumber,  // beyond 64 bits, read as a double
    TooBig,      // beyond a double: the text does not parse
    Bool,        // true, or the other value for a bool
    EmptyArray,
    DeepArray,   // 100 000 nested arrays
    EmptyObject,
};

// A high surrogate with no low surrogate after it, so it forms no valid character.
const wchar_t kLoneSurrogate = L'\xd800';
// The explicit length of 6 keeps the NUL and the text after it; a plain literal would stop at the
// NUL.
const std::wstring kNulTail(L"\0-junk", 6);
// Mutate writes these as ordinary strings and then replaces their quoted, serialized form with raw
// text the writer cannot produce. The quotes in the placeholder make sure only that value is
// replaced.
const std::wstring kDeepPlaceholder = L"\"@@DEEP@@\"";
const std::wstring kHugePlaceholder = L"\"@@HUGE@@\"";
const std::wstring kTooBigPlaceholder = L"\"@@TOOBIG@@\"";

// Labels a failure. For example, the path optional, optionalsites, 0, website with kind 3 becomes
// "/optional/optionalsites/0/website kind 3".
std::string Describe(const Path& path, Kind kind)
{
    std::ostringstream out;
    for (const Token& token : path) {
        if (const auto* name = std::get_if<std::wstring>(&token))
            out << "/" << Halden::NarrowForTest(*name);
        else
            out << "/" << std::get<rapidjson::SizeType>(token);
    }
    // The kind is printed as its position in the enum, so OtherText shows as 3.
    out << " kind " << static_cast<int>(kind);
    return out.str();
}

// The path with array positions written as '#', for choosing a rule.
std::wstring Pattern(const Path& path)
{
    // Used to choose a rule. The path optional, optionalsites, 1, allowed becomes
    // L"optional/optionalsites/#/allowed".
    std::wstring pattern;
    for (const Token& token : path) {
        if (!pattern.empty())
            pattern += L'/';
        if (const auto* name = std::get_if<std::wstring>(&token))
            pattern += *name;
        else
            pattern += L'#';
    }
    return pattern;
}

// Array positions along the path, outermost first.
std::vector<size_t> Positions(const Path& path)
{
    // Expected uses only at[0], because each rule path passes through at most one array.
    std::vector<size_t> positions;
    for (const Token& token : path) {
        if (const auto* index = std::get_if<rapidjson::SizeType>(&token))
            positions.push_back(*index);
    }
    return positions;
}

// Walks depth-first, adding a container's own path before the paths inside it. path is used as a
// stack and is back to its starting state on return.
void CollectPaths(const WideJsonValue& value, Path& path, std::vector<Path>& out)
{
    if (value.IsObject()) {
        for (const auto& member : value.GetObject()) {
            path.emplace_back(std::wstring(member.name.GetString()));
            out.push_back(path);
            CollectPaths(member.value, path, out);
            path.pop_back();
        }
    } else if (value.IsArray()) {
        for (rapidjson::SizeType index = 0; index < value.Size(); ++index) {
            path.emplace_back(index);
            out.push_back(path);
            CollectPaths(value[index], path, out);
            path.pop_back();
        }
    }
}

// Follows the first depth tokens from the root; passing path.size() - 1 gives the parent. The
// paths come from CollectPaths on the same body, so every step exists.
WideJsonValue& At(WideJsonValue& root, const Path& path, size_t depth)
{
    WideJsonValue* value = &root;
    for (size_t i = 0; i < depth; ++i) {
        if (const auto* name = std::get_if<std::wstring>(&path[i]))
            value = &(*value)[name->c_str()];
        else
            value = &(*value)[std::get<rapidjson::SizeType>(path[i])];
    }
    return *value;
}

std::wstring Serialize(const WideJsonValue& value)
{
    // The writer uses the wide encoding for both input and output, so the text stays in wchar_t.
    rapidjson::GenericStringBuffer<Halden::WideJsonEncoding> buffer;
    rapidjson::Writer<decltype(buffer), Halden::WideJsonEncoding, Halden::WideJsonEncoding> writer(buffer);
    value.Accept(writer);
    // GetSize counts bytes, so it is divided by sizeof(wchar_t) to get the number of characters.
    return std::wstring(buffer.GetString(), buffer.GetSize() / sizeof(wchar_t));
}

void ReplaceAll(std::wstring& text, const std::wstring& from, const std::wstring& to)
{
    // The search goes on after the inserted text, so a replacement that contains from is not
    // scanned again.
    for (size_t at = text.find(from); at != std::wstring::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// The kinds that make sense for the value at the path.
std::vector<Kind> KindsFor(const WideJsonValue& value, bool inObject)
{
    // These kinds fit any value. The kinds added below depend on where the value sits and its
    // type. A string member of an object gets these 9, plus RenamedKey, plus the 3 text kinds, 13
    // in all; a bool element of an array gets 10.
    std::vector<Kind> kinds = {Kind::Removed, Kind::Null,       Kind::Number,     Kind::HugeNumber, Kind::TooBig,
                               Kind::Bool,    Kind::EmptyArray, Kind::DeepArray,  Kind::EmptyObject};
    // Only object members have a name to change; array elements get no RenamedKey.
    if (inObject)
        kinds.push_back(Kind::RenamedKey);
    if (value.IsString()) {
        kinds.push_back(Kind::EmptyText);
        kinds.push_back(Kind::Surrogate);
        kinds.push_back(Kind::NulText);
    } else {
        kinds.push_back(Kind::OtherText);
    }
    return kinds;
}

// The body with the value at the path changed.
std::wstring Mutate(const std::wstring& body, const Path& path, Kind kind)
{
    // The body is parsed again for each call, so every mutation starts from the untouched body.
    WideJsonDocument document;
    document.Parse<Halden::kJsonParseFlags>(body.c_str());
    auto& allocator = document.GetAllocator();
    WideJsonValue& parent = At(document, path, path.size() - 1);
    const Token& last = path.back();
    // Removing or renaming acts on the parent, because the value itself is gone or can no longer
    // be reached by its name.
    if (kind == Kind::Removed || kind == Kind::RenamedKey) {
        if (const auto* name = std::get_if<std::wstring>(&last)) {
            auto member = parent.FindMember(name->c_str());
            if (kind == Kind::Removed)
                parent.EraseMember(member);
            else
                member->name.SetString((*name + kLoneSurrogate).c_str(), allocator);
        } else {
            // Removing an array element moves the later elements down by one.
            parent.Erase(parent.Begin() + std::get<rapidjson::SizeType>(last));
        }
        return Serialize(document);
    }
    WideJsonValue& value = At(document, path, path.size());
    switch (kind) {
    case Kind::OtherText: value.SetString(L"x", allocator); break;
    case Kind::EmptyText: value.SetString(L"", allocator); break;
    // GetString stops at a NUL, which is enough here because the valid bodies have no NUL in their
    // texts.
    case Kind::Surrogate: value.SetString((std::wstring(value.GetString()) + kLoneSurrogate).c_str(), allocator); break;
    case Kind::NulText: {
        const std::wstring text = std::wstring(value.GetString()) + kNulTail;
        // The explicit length keeps the NUL and the tail inside the value; a terminated copy would
        // drop them.
        value.SetString(text.data(), static_cast<rapidjson::SizeType>(text.size()), allocator);
        break;
    }
    case Kind::Null: value.SetNull(); break;
    case Kind::Number: value.SetInt(5); break;
    case Kind::HugeNumber: value.SetString(L"@@HUGE@@", allocator); break;
    case Kind::TooBig: value.SetString(L"@@TOOBIG@@", allocator); break;
    // true becomes false, and false or any non-bool becomes true, so the value always ends as a
    // bool.
    case Kind::Bool: value.SetBool(!(value.IsBool() && value.GetBool())); break;
    case Kind::EmptyArray: value.SetArray(); break;
    case Kind::DeepArray: value.SetString(L"@@DEEP@@", allocator); break;
    case Kind::EmptyObject: value.SetObject(); break;
    // Removed and RenamedKey have already returned above.
    default: break;
    }
    // The placeholders are swapped only after serialization. The order of the three swaps does not
    // matter because no replacement contains another placeholder.
    std::wstring text = Serialize(document);
    ReplaceAll(text, kHugePlaceholder, L"123456789012345678901234567890");
    ReplaceAll(text, kTooBigPlaceholder, L"1e400");
    ReplaceAll(text, kDeepPlaceholder, std::wstring(100000, L'[') + std::wstring(100000, L']'));
    return text;
}

// The string the reader takes from the path after the mutation, for the kinds that leave one
// (a text is read up to its NUL).
std::wstring ChangedText(const std::wstring& original, Kind kind)
{
    // A lone surrogate stays in the text that is read. A NUL tail is cut off, which gives back the
    // original. An emptied text, or any kind that leaves no string, gives an empty text.
    if (kind == Kind::Surrogate)
        return original + kLoneSurrogate;
    return kind == Kind::NulText ? original : std::wstring();
}

bool LeavesText(Kind kind)
{
    // The kinds after which the member is still a string, so a reader still takes a text from it.
    return kind == Kind::Surrogate || kind == Kind::EmptyText || kind == Kind::NulText;
}

// ---------------------------------------------------------------------------------------------
// Control data.

struct Outcome {
    bool parsed;
    // The state the record must end in, whether or not the parse reports success.
    CGvsControlData record;
};

// What the record held before: a stored user whose sections the body replaces.
CGvsControlData Prior()
{
    // Every section holds an "old" value, so a section the parse leaves alone shows up as these
    // values in the result.
    CGvsControlData prior(LR"({"user":"old","required":{"age_range":"16-18","blocked":["Old"],"blockedids":["3"]},)"
                          LR"("optional":{"blockpotential":false,"optionalsites":[{"website":"old.example","allowed":true}]},)"
                          LR"("usertimes":{"alltimes":false,"schedule":[{"day":"Fr","start":"1","end":"2"}]}})");
    prior.blockedIds = {L"3"};  // the reader takes names first; both lists are set to tell them apart
    // Clearing the flags lets a comparison show which sections a parse replaced; the full expected
    // record in Expected has each flag set.
    prior.requiredChanged = prior.optionalChanged = prior.calendarChanged = false;
    return prior;
}

// Copies the required section and its flag from another record. Expected uses it to say "this
// section kept what the record held".
void TakeRequired(CGvsControlData& to, const CGvsControlData& from)
{
    to.requiredChanged = from.requiredChanged;
    to.ageRange = from.ageRange;
    to.blocked = from.blocked;
    to.blockedIds = from.blockedIds;
}

// The same for the optional section: the sites, blockPotential and its flag.
void TakeOptional(CGvsControlData& to, const CGvsControlData& from)
{
    to.optionalChanged = from.optionalChanged;
    to.sites = from.sites;
    to.blockPotential = from.blockPotential;
}

// The same for usertimes: the schedule, the grid, allTimes and the flag.
void TakeUserTimes(CGvsControlData& to, const CGvsControlData& from)
{
    to.calendarChanged = from.calendarChanged;
    to.schedule = from.schedule;
    to.rawTime = from.rawTime;
    to.allTimes = from.allTimes;
}

// The state the rules give when usertimes cannot be read: no schedule, no grid, and every time
// allowed.
void ClearUserTimes(CGvsControlData& record)
{
    record.schedule.clear();
    record.rawTime.clear();
    record.allTimes = true;
}

struct ControlBody {
    const char* name;
    std::wstring json;
    // Fills the fields the body sets onto a default record; Expected builds its full record from
    // it.
    std::function<void(CGvsControlData&)> fields;  // what the body gives, on top of the default record
};

// The text is 336 characters long and is made in the test, so any change to its length comes from
// a mutation.
const std::wstring kGrid = std::wstring(150, L'0') + std::wstring(186, L'1');

// Names reads blocked names and a schedule; Ids reads blocked ids and a raw grid. Between them,
// each reading path gets mutated.
const ControlBody kControlBodies[] = {
    {"Names",
     LR"({"user":"S-1-5-21-1","required":{"age_range":"9-12","blocked":["Violence","Gambling"]},)"
     LR"("optional":{"blockpotential":true,"optionalsites":[{"website":"a.example","allowed":true},)"
     LR"({"website":"b.example","allowed":false}]},)"
     LR"("usertimes":{"alltimes":false,"schedule":[{"day":"Mo","start":"0800","end":"1200"},{"day":"Sa"}]}})",
     [](CGvsControlData& r) {
         r.user = L"S-1-5-21-1";
         r.ageRange = L"9-12";
         r.blocked = {L"Violence", L"Gambling"};
         r.sites = {{L"a.example", true}, {L"b.example", false}};
         r.allTimes = false;
         // The "Sa" entry has no start or end, so it gets the defaults "0" and "1130", the same
         // texts the start and end rules below expect.
         r.schedule = {{L"Mo", L"0800", L"1200"}, {L"Sa", L"0", L"1130"}};
     }},
    {"Ids",
     LR"({"user":"S-1-5-21-2","required":{"age_range":"custom","blockedids":["7","9"]},)"
     LR"("optional":{"blockpotential":true,"optionalsites":[{"website":"c.example","allowed":true}]},)"
     LR"("usertimes":{"alltimes":false,"rawtime":")" + kGrid + LR"("}})",
     [](CGvsControlData& r) {
         r.user = L"S-1-5-21-2";
         r.ageRange = L"custom";
         r.blockedIds = {L"7", L"9"};
         r.sites = {{L"c.example", true}};
         r.allTimes = false;
         r.rawTime = kGrid;
     }},
};

// The reading rules applied to one changed value of a valid body.
Outcome Expected(const ControlBody& body, const Path& path, Kind kind, const WideJsonValue& original)
{
    const CGvsControlData prior = Prior();
    CGvsControlData full;
    // Starts from the result of a whole, unchanged body; each rule below changes only what the
    // mutation affects.
    body.fields(full);  // every section read, every flag set
    // 1e400 does not parse, so the parse fails and the record stays exactly as it was.
    if (kind == Kind::TooBig)
        return {false, prior};

    // Removing a member and renaming its key have the same effect, because the reader finds no
    // member by that name in either case.
    const bool absent = kind == Kind::Removed || kind == Kind::RenamedKey;
    const std::wstring pattern = Pattern(path);
    const std::vector<size_t> at = Positions(path);
    // The text the reader would take from the changed value; it is used only when LeavesText(kind)
    // holds.
    const std::wstring text = original.IsString() ? ChangedText(original.GetString(), kind) : std::wstring();
    Outcome out{true, full};
    CGvsControlData& r = out.record;

    // "required" ends the parse: emptied, and the later sections as they were.
    auto requiredFails = [&] {
        // A required section that cannot be read empties its own fields. Optional and usertimes
        // keep what the record held, because the parse stops before them, and the parse reports
        // failure.
        r.ageRange.clear();
        r.blocked.clear();
        r.blockedIds.clear();
        TakeOptional(r, prior);
        TakeUserTimes(r, prior);
        out.parsed = false;
    };
    // Drops the site at the path's array position; the other sites are still read.
    auto siteDropped = [&] { r.sites.erase(r.sites.begin() + at[0]); };
    auto entryDropped = [&] { r.schedule.erase(r.schedule.begin() + at[0]); };

    // A user that is not a string fails the whole parse and leaves the record untouched. An empty
    // text is accepted here.
    if (pattern == L"user") {
        if (!LeavesText(kind))
            return {false, prior};
        r.user = text;
    } else if (pattern == L"required") {
        // With no required section, the prior values stay. The text "x" or null empties the
        // section but the parse goes on. Any other kind, an empty object included, stops the
        // parse.
        if (absent)
            TakeRequired(r, prior);
        else if (kind == Kind::OtherText || kind == Kind::Null) {  // a section that is no JSON: emptied
            r.ageRange.clear();
            r.blocked.clear();
            r.blockedIds.clear();
        } else
            requiredFails();
    } else if (pattern == L"required/age_range") {
        // A changed age range that is still a string is taken. Any other kind, removal included,
        // fails the section.
        if (LeavesText(kind))
            r.ageRange = text;
        else
            requiredFails();
    } else if (pattern == L"required/blocked" || pattern == L"required/blockedids") {
        (pattern == L"required/blocked" ? r.blocked : r.blockedIds).clear();
    } else if (pattern == L"required/blocked/#" || pattern == L"required/blockedids/#") {
        // A text element is replaced in place and a removed one is erased. An element of any other
        // type clears the whole list, but the parse goes on.
        auto& list = pattern == L"required/blocked/#" ? r.blocked : r.blockedIds;
        if (LeavesText(kind))
            list[at[0]] = text;
        else if (kind == Kind::Removed)
            list.erase(list.begin() + at[0]);
        else
            list.clear();
    } else if (pattern == L"optional") {
        // With no optional section, the prior values stay. Any other change empties the sites and
        // leaves blockPotential as the record held it.
        if (absent)
            TakeOptional(r, prior);
        else {
            r.sites.clear();
            r.blockPotential = prior.blockPotential;  // not read: keeps what the record held
        }
    } else if (pattern == L"optional/blockpotential") {
        // Both bodies hold true here, so Bool gives false; every other kind keeps the prior false.
        r.blockPotential = kind == Kind::Bool ? !original.GetBool() : prior.blockPotential;
    } else if (pattern == L"optional/optionalsites") {
        r.sites.clear();
    } else if (pattern == L"optional/optionalsites/#") {
        // A removed element or an empty object drops only that site; any other element type clears
        // the list.
        if (kind == Kind::Removed || kind == Kind::EmptyObject)
            siteDropped();
        else
            r.sites.clear();
    } else if (pattern == L"optional/optionalsites/#/website") {
        if (LeavesText(kind))
            r.sites[at[0]].website = text;
        else
            siteDropped();
    } else if (pattern == L"optional/optionalsites/#/allowed") {
        // Bool flips the value, so in Names site 0 becomes false and site 1 becomes true; every
        // other kind gives false.
        r.sites[at[0]].allowed = kind == Kind::Bool ? !original.GetBool() : false;
    } else if (pattern == L"usertimes") {
        // With no usertimes, the prior values stay. Otherwise the times are cleared, and the parse
        // still succeeds only for the text "x" or null.
        if (absent)
            TakeUserTimes(r, prior);
        else {
            ClearUserTimes(r);
            out.parsed = kind == Kind::OtherText || kind == Kind::Null;
        }
    } else if (pattern == L"usertimes/alltimes") {
        // Any change clears the times; only a bool keeps the parse a success. Bool turns the
        // original false into true, which matches the cleared allTimes.
        ClearUserTimes(r);
        out.parsed = kind == Kind::Bool;
    } else if (pattern == L"usertimes/schedule") {
        // An empty schedule leaves just an empty schedule. Any other change leaves neither a
        // schedule nor a grid, so the times are cleared.
        if (kind == Kind::EmptyArray)
            r.schedule.clear();
        else
            ClearUserTimes(r);  // no schedule and no grid
    } else if (pattern == L"usertimes/schedule/#") {
        // A removed entry or an empty object drops only that entry; any other element type clears
        // the times.
        if (kind == Kind::Removed || kind == Kind::EmptyObject)
            entryDropped();
        else
            ClearUserTimes(r);
    } else if (pattern == L"usertimes/schedule/#/day") {
        // A day that is still a string is taken; otherwise the entry is dropped.
        if (LeavesText(kind))
            r.schedule[at[0]].day = text;
        else
            entryDropped();
    } else if (pattern == L"usertimes/schedule/#/start") {
        // A start or end that is not a string falls back to "0" or "1130", the same defaults the
        // "Sa" entry gets.
        r.schedule[at[0]].start = LeavesText(kind) ? text : L"0";
    } else if (pattern == L"usertimes/schedule/#/end") {
        r.schedule[at[0]].end = LeavesText(kind) ? text : L"1130";
    } else if (pattern == L"usertimes/rawtime") {
        if (kind != Kind::NulText)  // read up to the NUL, the grid is whole again
            ClearUserTimes(r);  // any other change breaks the length
    } else {
        // Fails on any path no rule covers, so a new member in a body cannot pass without being
        // checked.
        ADD_FAILURE() << "no rule for " << Describe(path, kind);
    }
    return out;
}

// Calls check(path, kind, original value, changed body) for every change of the body that its
// members' kinds allow.
template <typename Check>
void ForEachMutation(const ControlBody& body, Check&& check)
{
    WideJsonDocument document;
    document.Parse<Halden::kJsonParseFlags>(body.json.c_str());
    // An ASSERT here returns only from this helper; the caller goes on to the next body.
    ASSERT_FALSE(document.HasParseError()) << body.name;
    std::vector<Path> paths;
    Path walk;
    CollectPaths(document, walk, paths);
    for (const Path& path : paths) {
        const WideJsonValue& original = At(document, path, path.size());
        // The path ends in a name only for an object member, and only such a member can be
        // renamed.
        const bool inObject = std::holds_alternative<std::wstring>(path.back());
        for (const Kind kind : KindsFor(original, inObject))
            check(path, kind, original, Mutate(body.json, path, kind));
    }
}

TEST(ControlDataMutation, EveryChangedBodyGivesWhatTheRulesSay)
{
    size_t checked = 0;
    for (const ControlBody& body : kControlBodies) {
        ForEachMutation(body, [&](const Path& path, Kind kind, const WideJsonValue& original,
                                  const std::wstring& changed) {
            const Outcome expected = Expected(body, path, kind, original);
            // Starts from the same record Expected compares against, so a failed parse must leave
            // exactly Prior().
            CGvsControlData record = Prior();
            bool parsed = false;
            // An ASSERT inside the lambda ends only this mutation's check; the loop goes on to the
            // next one.
            ASSERT_NO_THROW(parsed = record.fromJSON(changed)) << body.name << Describe(path, kind);
            EXPECT_EQ(parsed, expected.parsed) << body.name << Describe(path, kind);
            EXPECT_EQ(record, expected.record) << body.name << Describe(path, kind);
            // What was read can always be written and gridded again.
            ASSERT_NO_THROW(record.getSchedule()) << body.name << Describe(path, kind);
            ASSERT_NO_THROW(record.getJSON()) << body.name << Describe(path, kind);
            ++checked;
        });
    }
    // Makes sure the walk really happened, so an empty list of paths cannot pass by doing nothing.
    EXPECT_GT(checked, 300u);
}

// Whether a writer may take the changed body: the rule table's type for the changed member,
// and the members the record cannot do without.
bool ExpectedWritable(const std::wstring& changed, const Path& path, Kind kind)
{
    // A member that is missing is writable only if it is not required. An empty user and an empty
    // required or usertimes section are refused. Any other change is judged by whether the changed
    // value has its documented type.
    const std::wstring pattern = Pattern(path);
    if (kind == Kind::TooBig)
        return false;  // no JSON
    if (kind == Kind::Removed || kind == Kind::RenamedKey)
        return !ModuleTest::IsRequiredMember(pattern);
    if (kind == Kind::EmptyText && pattern == L"user")
        return false;  // no user
    if (kind == Kind::EmptyObject && (pattern == L"required" || pattern == L"usertimes"))
        return false;  // without its age range or its "alltimes"
    WideJsonDocument document;
    document.Parse<Halden::kJsonParseFlags>(changed.c_str());
    if (document.HasParseError()) {
        ADD_FAILURE() << "the changed body does not parse: " << Describe(path, kind);
        return false;
    }
    // Parses the changed body again to look at the new value in place, because a mutation may have
    // changed its type.
    return ModuleTest::HasType(ModuleTest::DocumentedType(pattern), At(document, path, path.size()));
}

// A body the writers take replaces what is stored; no member of another type may reach the
// stores as its defaults, and no text cut at a NUL.
TEST(ControlDataMutation, WritersTakeABodyExactlyWhenEveryMemberHasItsDocumentedType)
{
    size_t refused = 0;
    size_t checked = 0;
    for (const ControlBody& body : kControlBodies) {
        // The untouched bodies must be writable, or every refusal counted below would prove
        // nothing.
        ASSERT_TRUE(Halden::ControlDataBody::isWritable(body.json)) << body.name;
        ForEachMutation(body, [&](const Path& path, Kind kind, const WideJsonValue&, const std::wstring& changed) {
            const bool expected = ExpectedWritable(changed, path, kind);
            // Starting from the opposite of the expected value means an unassigned result can
            // never agree by accident.
            bool writable = !expected;
            ASSERT_NO_THROW(writable = Halden::ControlDataBody::isWritable(changed))
                << body.name << Describe(path, kind);
            EXPECT_EQ(expected, writable) << body.name << Describe(path, kind);
            refused += expected ? 0 : 1;
            ++checked;
        });
        // Every proper prefix, including the empty text, must be refused.
        for (size_t length = 0; length < body.json.size(); ++length)
            EXPECT_FALSE(Halden::ControlDataBody::isWritable(body.json.substr(0, length))) << body.name << " cut";
    }
    // Both outcomes occur.
    EXPECT_GT(refused, 100u);
    EXPECT_LT(refused, checked);
}

TEST(ControlDataMutation, CutBodiesLeaveTheRecordAsItWas)
{
    for (const ControlBody& body : kControlBodies) {
        // A body cut anywhere is no longer valid JSON, so the parse must fail without touching any
        // field.
        for (size_t length = 0; length < body.json.size(); ++length) {
            CGvsControlData record = Prior();
            bool parsed = true;
            ASSERT_NO_THROW(parsed = record.fromJSON(body.json.substr(0, length)));
            EXPECT_FALSE(parsed) << body.name << " cut at " << length;
            EXPECT_EQ(record, Prior()) << body.name << " cut at " << length;
        }
    }
}

TEST(ControlDataMutation, WholeBodyOfAnotherShapeLeavesTheRecordAsItWas)
{
    // Other shapes: an empty text, null, an array, a string, a number too large, deeply nested
    // arrays, a lone surrogate, a surrogate after an object, and two values in a row.
    const std::wstring bodies[] = {L"",
                                   L"null",
                                   L"[]",
                                   L"\"user\"",
                                   L"1e400",
                                   std::wstring(100000, L'[') + std::wstring(100000, L']'),
                                   std::wstring(1, kLoneSurrogate),
                                   L"{\"user\":\"u\"}\xd800",
                                   L"{\"user\":\"u\"} {}"};
    for (const std::wstring& text : bodies) {
        CGvsControlData record = Prior();
        bool parsed = true;
        ASSERT_NO_THROW(parsed = record.fromJSON(text));
        EXPECT_FALSE(parsed) << Halden::NarrowForTest(text.substr(0, 40));
        EXPECT_EQ(record, Prior());
    }
}

// ---------------------------------------------------------------------------------------------
// Password requests.

struct PasswordBody {
    int form;
    std::wstring json;
    // The order in which the reader takes the members for this form; in form 1, oldpassword comes
    // before newpassword.
    std::vector<std::wstring> order;  // the members read, in order
};

const PasswordBody kPasswordBodies[] = {
    {0, LR"({"password":"secret","hint":"pet"})", {L"password", L"hint"}},
    {1, LR"({"oldpassword":"old","newpassword":"new","hint":"pet"})", {L"oldpassword", L"newpassword", L"hint"}},
    {2, LR"({"password":"secret"})", {L"password"}},
};

using TextField = std::wstring CGvsPasswordData::*;

// The field each member of a request fills.
TextField FieldOf(const std::wstring& member)
{
    // newpassword and password both fill the password field, so any member not named here maps to
    // it.
    if (member == L"hint")
        return &CGvsPasswordData::hint;
    if (member == L"oldpassword")
        return &CGvsPasswordData::oldPassword;
    return &CGvsPasswordData::password;
}

CGvsPasswordData Parse(int form, const std::wstring& payload)
{
    // Builds a message from the payload and reads it with the given form.
    return CGvsJSONMessages::getPasswordData(Halden::Message::create(L"Core.ParentalControls.X", L"ui", payload),
                                             form);
}

void ExpectSame(const CGvsPasswordData& actual, const CGvsPasswordData& expected, const std::string& what)
{
    // Compares each field on its own, with the label, so a failure shows which field differs.
    EXPECT_EQ(actual.valid, expected.valid) << what;
    EXPECT_EQ(actual.password, expected.password) << what;
    EXPECT_EQ(actual.hint, expected.hint) << what;
    EXPECT_EQ(actual.oldPassword, expected.oldPassword) << what;
}

TEST(PasswordMutation, EveryChangedRequestKeepsWhatWasReadBeforeTheFailure)
{
    for (const PasswordBody& body : kPasswordBodies) {
        WideJsonDocument document;
        document.Parse<Halden::kJsonParseFlags>(body.json.c_str());
        // Each member in reading order is mutated; the members before it have already been read
        // and must be kept.
        for (size_t index = 0; index < body.order.size(); ++index) {
            const Path path = {body.order[index]};
            const WideJsonValue& original = document[body.order[index].c_str()];
            for (const Kind kind : KindsFor(original, true)) {
                CGvsPasswordData expected;
                // With 1e400 the payload does not parse, so the default record is expected.
                if (kind != Kind::TooBig) {
                    // Replays the reading. Earlier members keep their original texts. At the
                    // changed member, only a lone surrogate still counts as text, so reading goes
                    // on. For example, with form 1 and newpassword set to null, only oldPassword
                    // "old" is kept and the record is not valid.
                    for (size_t read = 0; read < body.order.size(); ++read) {
                        const std::wstring value = document[body.order[read].c_str()].GetString();
                        if (read == index && kind != Kind::Surrogate)
                            break;  // missing, empty or no string: the parse ends here
                        expected.*FieldOf(body.order[read]) = read == index ? value + kLoneSurrogate : value;
                    }
                    // The request is valid only when every member was read, which happens only for
                    // the surrogate kind.
                    expected.valid = kind == Kind::Surrogate;
                }
                CGvsPasswordData actual;
                ASSERT_NO_THROW(actual = Parse(body.form, Mutate(body.json, path, kind)));
                ExpectSame(actual, expected, Describe(path, kind) + " form " + std::to_string(body.form));
            }
        }
        // Every prefix of the payload is broken JSON, so reading it gives the default record.
        for (size_t length = 0; length < body.json.size(); ++length)
            ExpectSame(Parse(body.form, body.json.substr(0, length)), CGvsPasswordData(),
                       "cut at " + std::to_string(length));
    }
}

}  // namespace
