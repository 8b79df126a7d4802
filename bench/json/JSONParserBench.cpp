// The JSON document's parse and serialise of a typical per-user control-data body, against
// bare RapidJSON on the same text: the floor with RapidJSON's defaults (recursive parse,
// Accept), the same with the iterative parse the project uses, and JSONParser itself.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "JSONParser.h"

namespace {

// The shape of a control-data body: a user, the required section with blocked categories,
// the optional section with extra websites, and a week's schedule.
const std::wstring& ControlDataBody()
{
    static const std::wstring body =
        LR"({"user":"S-1-5-21-3623811015-3361044348-30300820-1013",)"
        LR"("required":{"age_range":"9-12","blocked":["Adult","Anonymizers","Dating","Drugs","Gambling",)"
        LR"("Hate","Malicious","Profanity","Weapeons"]},)"
        LR"("optional":{"blockpotential":true,"optionalsites":[)"
        LR"({"website":"kids.example","allowed":true},{"website":"school.example.org","allowed":true},)"
        LR"({"website":"blocked.example","allowed":false},{"website":"games.example.net","allowed":false},)"
        LR"({"website":"video.example.com/channel","allowed":false}]},)"
        LR"("usertimes":{"alltimes":false,"schedule":[)"
        LR"({"day":"Su","start":"0800","end":"2000"},{"day":"Mo","start":"0700","end":"1930"},)"
        LR"({"day":"Tu","start":"0700","end":"1930"},{"day":"We","start":"0700","end":"1930"},)"
        LR"({"day":"Th","start":"0700","end":"1930"},{"day":"Fr","start":"0700","end":"2100"},)"
        LR"({"day":"Sa","start":"0800","end":"2100"}]}})";
    return body;
}

using StringBuffer = rapidjson::GenericStringBuffer<Halden::WideJsonEncoding>;
using StringWriter = rapidjson::Writer<StringBuffer, Halden::WideJsonEncoding, Halden::WideJsonEncoding>;

template <unsigned ParseFlags>
void RapidJsonParseSerialize(benchmark::State& state)
{
    const std::wstring& text = ControlDataBody();
    for (auto _ : state) {
        Halden::WideJsonDocument document;
        document.Parse<ParseFlags>(text.c_str());
        StringBuffer buffer;
        StringWriter writer(buffer);
        document.Accept(writer);
        std::wstring out(buffer.GetString(), buffer.GetSize() / sizeof(wchar_t));
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size() * sizeof(wchar_t)));
}

void BM_RapidJsonDefault(benchmark::State& state)
{
    RapidJsonParseSerialize<rapidjson::kParseDefaultFlags>(state);
}

void BM_RapidJsonIterative(benchmark::State& state)
{
    RapidJsonParseSerialize<rapidjson::kParseIterativeFlag>(state);
}

void BM_JSONParser(benchmark::State& state)
{
    const std::wstring& text = ControlDataBody();
    for (auto _ : state) {
        Halden::JSONParser document;
        document.parse(text);
        std::wstring out = document.serialize();
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size() * sizeof(wchar_t)));
}

// A check that the three produce the same text, so the comparison is of equal work.
bool SameOutput()
{
    Halden::JSONParser document;
    if (!document.parse(ControlDataBody()))
        return false;
    Halden::WideJsonDocument bare;
    bare.Parse(ControlDataBody().c_str());
    StringBuffer buffer;
    StringWriter writer(buffer);
    bare.Accept(writer);
    return document.serialize() == std::wstring(buffer.GetString(), buffer.GetSize() / sizeof(wchar_t)) &&
           document.serialize() == ControlDataBody();
}

const bool g_sameOutput = [] {
    if (!SameOutput()) {
        fprintf(stderr, "JSONParser and RapidJSON disagree on the control-data body\n");
        std::abort();
    }
    return true;
}();

}  // namespace

BENCHMARK(BM_RapidJsonDefault);
BENCHMARK(BM_RapidJsonIterative);
BENCHMARK(BM_JSONParser);

BENCHMARK_MAIN();
