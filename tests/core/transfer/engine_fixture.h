#pragma once

#include <cstdio>
#include <ctime>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "os/os.h"
#include "transfer/sync_record.h"
#include "transfer/transfer_engine.h"
#include "transfer/transfer_fixture.h"
#include "tray/tray_model.h"

namespace nestwick {

using testing::new_time;
using testing::old_time;
using kind = transfer_engine::problem::kind;

constexpr os::file_time newer_time{1'600'000'200, 0};

// A tray whose sources lie in src/ and whose tray folder is tray/; the sync record is kept in
// state/. folder("A", {"a1", ...}) registers src/a1 ... in the tray sub-folder A.
class EngineTest : public testing::transfer_fixture {
public:
    // The table rows below set their scenes up through these.
    using transfer_fixture::at;
    using transfer_fixture::make_file;

protected:
    void SetUp() override
    {
        make_folder("src");
        make_folder("tray");
        ASSERT_EQ(tray.SetTrayFolder(at("tray")), tray_refusal::none);
        engine.set_clock(&clock);
    }

    tray_node& folder(const std::string& name, const std::vector<std::string>& files)
    {
        auto added = tray.AddFolderNode(name);
        EXPECT_TRUE(added) << name;
        for (const std::string& file : files)
            EXPECT_EQ(tray.AddFileNode(*added.node, at("src/" + file)), tray_refusal::none);
        return *added.node;
    }

    tray_node& file_node(const std::string& folder_name, const std::string& file)
    {
        for (tray_node& f : tray.folders())
            if (f.text() == folder_name)
                if (tray_node* node = tray.FindFileNode(f, at("src/" + file)))
                    return *node;
        throw std::runtime_error("no file " + file);
    }

    // Sources holding "source <name>".
    // The time stamp in the name a copy's edit is kept under, for a moment of the clock.
    static std::string aside_stamp(std::time_t second)
    {
        std::tm local{};
        ::localtime_r(&second, &local);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H%M%S", &local);
        return stamp;
    }

    void make_sources(const std::vector<std::string>& files)
    {
        for (const std::string& file : files)
            make_file("src/" + file, "source " + file);
    }

    void fill()
    {
        const auto result = engine.FillTrayFolder(at("tray"));
        ASSERT_TRUE(result.tray_usable) << result.error;
        ASSERT_TRUE(result.problems.empty()) << transfer_engine::problems_message(result.problems);
    }

public:
    // An editor's save: a new file renamed over the copy.
    void edit(const std::string& folder_name, const std::string& file,
              const std::string& text = {}, os::file_time time = new_time)
    {
        const std::string copy = "tray/" + folder_name + "/" + file;
        make_file(copy + ".new", text.empty() ? "edited " + file : text, time);
        ASSERT_TRUE(os::rename_replace(at(copy + ".new"), at(copy)));
    }

protected:
    copy_state state_of(const std::string& folder_name, const std::string& file)
    {
        return engine.judge(file_node(folder_name, file)).state;
    }

    std::vector<kind> kinds() const
    {
        std::vector<kind> all;
        for (const auto& p : engine.problems())
            all.push_back(p.what);
        return all;
    }

    // A new start: the record read back from its file, a new engine.
    void restart()
    {
        record = sync_record(at("state/record"));
        ASSERT_TRUE(record.load());
    }

public:
    tray_model tray{text_order("")};

protected:
    sync_record record{at("state/record")};
    transfer_engine engine{tray, record};
    testing::test_clock clock;
};

} // namespace nestwick
