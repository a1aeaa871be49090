/*
 * Tests how one stored instance becomes a view serialised to JSON, the environment status, and the
 * listing of all stored instances. Views join the stored fields with live facts read through the
 * fake system's services: running state, WeChat version, account and profile presence, and
 * shortcut ownership. The JSON checks pin every key and its order, with unknown facts as null.
 * list_instances must read without writing, watch each running instance, and fail as a whole on a
 * damaged store.
 */
#include "app/instance_view.h"

#include <gtest/gtest.h>

#include "fake_instance_services.h"
#include "test_env.h"

namespace tessaro::app {
namespace {

// Index and bundle id come from the digits after the first two characters of the id, so tq2 gives
// index 2 and bundle win2.
store::Instance stored(std::string id, std::string name) {
    store::Instance i;
    i.id = id;
    i.name = std::move(name);
    i.index = static_cast<std::uint32_t>(std::stoul(id.substr(2)));
    i.bundle_id = "win" + id.substr(2);
    i.created_at = "2025-03-07 09:05";
    return i;
}

TEST(InstanceView, EveryKeyInOrderWithNullForNoVersion) {
    test::FakeSystem fake;
    store::Instance i = stored("tq2", "工作");
    i.color = "#0ABC0D";
    fake.running = {"tq2"};
    fake.profiles = {"tq2"};
    fake.desktop["工作"] = "tq2";
    // With WeChat found, its version shows, and the effective label defaults to the name's first
    // character.
    EXPECT_EQ(to_json(build_instance_view(i, fake.services())).dump(),
              R"({"id":"tq2","name":"工作","bundleId":"win2","appPath":"","createdAt":"2025-03-07 09:05",)"
              R"("running":true,"version":"4.0.3.22","color":"#0ABC0D","badgeLabel":"","badgeMode":"text",)"
              R"("effectiveLabel":"工","hasAccount":false,"dataExists":true,"appMissing":false,"hasShortcut":true})");

    // Without WeChat the version is null. badgeLabel keeps the spaces, while effectiveLabel trims
    // them and keeps two characters, 家人.
    fake.wechat_found = false;
    fake.accounts = {"tq2"};
    i.badge_label = " 家人们 ";
    i.badge_mode = "none";
    EXPECT_EQ(to_json(build_instance_view(i, fake.services())).dump(),
              R"({"id":"tq2","name":"工作","bundleId":"win2","appPath":"","createdAt":"2025-03-07 09:05",)"
              R"("running":true,"version":null,"color":"#0ABC0D","badgeLabel":" 家人们 ","badgeMode":"none",)"
              R"("effectiveLabel":"家人","hasAccount":true,"dataExists":true,"appMissing":false,"hasShortcut":true})");
}

TEST(InstanceView, OnlyTheExactNoneTurnsTheBadgeOff) {
    test::FakeSystem fake;
    store::Instance i = stored("tq2", "工作");
    // Case and spaces count, so none of these turns the badge off, and dot is not kept as a mode
    // either.
    for (const char* mode : {"None", "NONE", " none", "", "text", "dot"}) {
        i.badge_mode = mode;
        EXPECT_EQ(build_instance_view(i, fake.services()).badge_mode, "text") << mode;
    }
}

TEST(InstanceView, ShortcutOfAnotherInstanceUnderTheNameIsNotOurs) {
    test::FakeSystem fake;
    // A shortcut under the name that belongs to tq3 is not counted for tq2.
    fake.desktop["工作"] = "tq3";
    EXPECT_FALSE(build_instance_view(stored("tq2", "工作"), fake.services()).has_shortcut);
    fake.wechat_version.reset();  // WeChat without a version folder
    EXPECT_EQ(build_instance_view(stored("tq2", "工作"), fake.services()).version, std::nullopt);
}

TEST(EnvStatus, ConstantsAndTheWeChatFound) {
    test::FakeSystem fake;
    // Between these calls only the WeChat fields follow the fake; every other key stays the same.
    EXPECT_EQ(to_json(get_env_status(fake.services())).dump(),
              R"({"os":"windows","supported":true,"wechatInstalled":true,"wechatPath":"C:/WeChat/Weixin.exe",)"
              R"("wechatVersion":"4.0.3.22","wechatFromAppStore":false,"instancesDir":"","maxInstances":10,)"
              R"("maxBadgeChars":2,"unsupportedReason":null})");
    fake.wechat_version.reset();
    EXPECT_EQ(to_json(get_env_status(fake.services()))["wechatVersion"], nullptr);
    fake.wechat_found = false;
    EXPECT_EQ(to_json(get_env_status(fake.services())).dump(),
              R"({"os":"windows","supported":true,"wechatInstalled":false,"wechatPath":null,)"
              R"("wechatVersion":null,"wechatFromAppStore":false,"instancesDir":"","maxInstances":10,)"
              R"("maxBadgeChars":2,"unsupportedReason":null})");
}

class ListInstances : public ::testing::Test {
protected:
    fs::Path store_file() const { return appdata_.data_dir() / "instances.json"; }
    test::ScopedAppData appdata_;
    test::FakeSystem fake_;
};

TEST_F(ListInstances, NoStoreListsNothingWatchesNothingWritesNothing) {
    // Without a store file the list is an empty array, and no file is created.
    EXPECT_EQ(to_json(list_instances(fake_.services()).value()).dump(), "[]");
    EXPECT_TRUE(fake_.log.empty());
    EXPECT_FALSE(fs::has_metadata(store_file()));
}

TEST_F(ListInstances, WatchesRunningInstancesAndListsInStoreOrder) {
    store::InstanceStore store;
    // Saved out of id order, to show that the list keeps store order.
    for (auto [id, name] : {std::pair{"tq5", "五"}, {"tq2", "二"}, {"tq3", "三"}}) store.instances.push_back(stored(id, name));
    ASSERT_TRUE(store::save_store(store).has_value());
    auto before = fs::read_all(store_file()).value();
    fake_.running = {"tq5", "tq3"};

    auto views = list_instances(fake_.services()).value();
    ASSERT_EQ(views.size(), 3u);
    EXPECT_EQ(views[0].id, "tq5");
    EXPECT_EQ(views[1].id, "tq2");
    EXPECT_EQ(views[2].id, "tq3");
    EXPECT_TRUE(views[0].running);
    EXPECT_FALSE(views[1].running);
    // Only running instances are watched, each by id and name, in store order.
    EXPECT_EQ(fake_.log, (std::vector<std::string>{"watch tq5 五", "watch tq3 三"}));
    EXPECT_EQ(fs::read_all(store_file()).value(), before);
}

TEST_F(ListInstances, DamagedStoreIsTheErrorAndNoWatcherStarts) {
    ASSERT_TRUE(fs::create_directories(appdata_.data_dir()).has_value());
    // A record holding only an id cannot be loaded, so the store counts as damaged.
    ASSERT_TRUE(fs::write_all(store_file(), R"({"next_index": 2, "instances": [{"id": "tq2"}]})").has_value());
    fake_.running = {"tq2"};
    EXPECT_TRUE(list_instances(fake_.services()).error().starts_with("配置文件损坏："));
    EXPECT_TRUE(fake_.log.empty());
}

}  // namespace
}  // namespace tessaro::app
