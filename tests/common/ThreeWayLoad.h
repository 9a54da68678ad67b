// The three ways the program loads a picture file, for the tests that hold them against each
// other: the scan's verification of a candidate (quick, with the options' verifyOnly), the result
// window's thumbnail (preview and quick) and a viewer's full load (neither flag). What the scan
// keeps must open: the verification answers 0 only where the other two do.
//
//   EXPECT_EQ("0/0/0", ThreeAnswers(path));                 // the three answers in one assertion
//   LoadThreeWays(path, [&](const LoadWay& way, NImageFile& file, NRESULT result) { ... });
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/NResult.h"
#include "imagefile/ImageFactory.h"
#include "imagefile/ImageOptions.h"
#include "imagefile/NImageFile.h"
#include "imaging/DecodeBudget.h"

struct LoadWay {
    const char* name;
    uint8_t preview;
    uint8_t quick;
    uint8_t verifyOnly;
    bool IsVerification() const { return verifyOnly != 0; }
    bool IsThumbnail() const { return preview != 0; }
    bool IsFullLoad() const { return preview == 0 && quick == 0; }
};

inline const LoadWay kLoadWays[3] = {
    {"verification", 0, 1, 1}, {"thumbnail", 1, 1, 0}, {"full load", 0, 0, 0}};

// What one way answered, with what the object it made tells of the picture.
struct WayAnswer {
    const LoadWay* way = nullptr;
    NRESULT result = NR_NOT_SUPPORTED;
    uint64_t consumed = 0;
    int width = 0;    // the picture's full size (an animation's whole strip)
    int height = 0;
    int pages = 0;
    uint64_t peak = 0;   // the most decode budget the load held
};
using WayAnswers = std::vector<WayAnswer>;

// How a way loads a file into an object; the object may be left empty only when none was made.
using WayLoader = std::function<NRESULT(std::unique_ptr<NImageFile>& out, const wchar_t* path, const LoadWay& way)>;
// Called after each way's load with the object it made (also when the load failed).
using WayInspector = std::function<void(const LoadWay& way, NImageFile& file, NRESULT result)>;

// Through the load factory, with the verification's option set for the verification.
inline NRESULT LoadThroughFactory(std::unique_ptr<NImageFile>& out, const wchar_t* path, const LoadWay& way)
{
    ImageLoadOptions options;
    options.verifyOnly = way.verifyOnly;
    return LoadImageFile(out, path, way.preview, way.quick, &options, 0);
}

// Through one format class, made afresh for each way.
template <class ImageFileClass>
NRESULT LoadThroughClass(std::unique_ptr<NImageFile>& out, const wchar_t* path, const LoadWay& way)
{
    auto file = std::make_unique<ImageFileClass>();
    file->loadOptions.verifyOnly = way.verifyOnly;
    const NRESULT result = file->Load(path, way.preview, way.quick, nullptr);
    out = std::move(file);
    return result;
}

inline WayAnswers LoadThreeWays(const std::wstring& path, const WayInspector& inspect = nullptr,
                                const WayLoader& load = LoadThroughFactory)
{
    WayAnswers answers;
    for (const LoadWay& way : kLoadWays) {
        WayAnswer answer;
        answer.way = &way;
        std::unique_ptr<NImageFile> file;
        {
            NDecodeScope scope;
            answer.result = load(file, path.c_str(), way);
            answer.peak = scope.Peak();
        }
        if (file) {
            answer.consumed = file->GetConsumedSize();
            answer.width = file->fullWidth;
            answer.height = file->fullHeight;
            answer.pages = file->GetPageCount();
            if (inspect)
                inspect(way, *file, answer.result);
        }
        answers.push_back(answer);
    }
    return answers;
}

template <class ImageFileClass>
WayAnswers LoadThreeWaysAs(const std::wstring& path, const WayInspector& inspect = nullptr)
{
    return LoadThreeWays(path, inspect, LoadThroughClass<ImageFileClass>);
}

// The answers as "verification/thumbnail/full load", such as "0/404/404".
inline std::string AnswersText(const WayAnswers& answers)
{
    std::string text;
    for (const WayAnswer& answer : answers)
        text += (text.empty() ? "" : "/") + std::to_string(static_cast<int>(answer.result));
    return text;
}

// The text of three answers alike, such as "404/404/404", to compare with AnswersText.
inline std::string SameAnswers(NRESULT result)
{
    const std::string one = std::to_string(static_cast<int>(result));
    return one + "/" + one + "/" + one;
}

inline std::string ThreeAnswers(const std::wstring& path, const WayInspector& inspect = nullptr,
                                const WayLoader& load = LoadThroughFactory)
{
    return AnswersText(LoadThreeWays(path, inspect, load));
}

// Whether the verification keeps only what the other two loads open.
inline bool VerificationAnswersForTheLoads(const WayAnswers& answers)
{
    return answers.size() == 3 &&
           (answers[0].result != NR_OK || (answers[1].result == NR_OK && answers[2].result == NR_OK));
}
