/*
 * Tests chooseImage, which picks from a list of image summaries the platform image whose tag gives
 * the newest version of 3.0.0 or later, and lessThanVersion, a comparison of two version texts.
 * Parameterized cases feed tag lists through FakeDockerClient::Image and compare the chosen tag,
 * or nullopt when none qualifies; separate tests cover platform tags that are no version, which
 * chooseImage reports as an error naming the tag, and direct comparisons.
 */
#include "collectors/zkstat/image_choice.h"

#include <gtest/gtest.h>

#include "zkstat_fakes.h"

namespace gvx::collectors::zkstat {
namespace {

using testing::FakeDockerClient;

struct ImageCase {
    const char* what;
    std::vector<std::vector<std::string>> tags;  // per image, in list order
    // The tag expected back; nullopt when no image qualifies.
    std::optional<std::string> chosen;
};

class ImageChoice : public ::testing::TestWithParam<ImageCase> {};

TEST_P(ImageChoice, ChoosesNewestPlatformImageOfThreeOrLater) {
    std::vector<world::ImageSummary> images;
    for (const auto& t : GetParam().tags) images.push_back(FakeDockerClient::Image(t));
    auto chosen = chooseImage(images);
    ASSERT_TRUE(chosen.has_value()) << chosen.error().message();
    EXPECT_EQ(*chosen, GetParam().chosen);
}

const std::string kRepo = "registry.example/norvane-gvx/gvx";

// Beyond the names: 3.10.0 beats 3.9.0, so version parts compare as numbers; a tie keeps the image
// listed first; only each image's first tag is looked at; 2.99.0 is below the floor of 3.0.0.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImageChoice,
    ::testing::Values(
        ImageCase{"newest wins, pre-release suffix ignored",
                  {{kRepo + ":2.13.1"}, {kRepo + ":3.5.0"}, {kRepo + ":3.7.0-latest"}},
                  kRepo + ":3.7.0-latest"},
        ImageCase{
            "equal versions: first listed stays", {{kRepo + ":3.7.0"}, {kRepo + ":3.7.0-latest"}}, kRepo + ":3.7.0"},
        ImageCase{
            "equal versions, other order", {{kRepo + ":3.7.0-latest"}, {kRepo + ":3.7.0"}}, kRepo + ":3.7.0-latest"},
        ImageCase{"3.0.0-beta counts", {{kRepo + ":3.0.0-beta"}}, kRepo + ":3.0.0-beta"},
        ImageCase{"2.99.0 does not", {{kRepo + ":2.99.0"}}, std::nullopt},
        ImageCase{"registry port leaves the host as repository", {{"host:5000/path/norvane-gvx:3.7.0"}}, std::nullopt},
        ImageCase{"other repositories only", {{"busybox:1.36"}, {"localhost/ossidex:8.1.0"}}, std::nullopt},
        ImageCase{"untagged images and tags without a colon are passed over",
                  {{}, {"norvane-gvx"}, {kRepo + ":3.1.0"}},
                  kRepo + ":3.1.0"},
        ImageCase{
            "only the first tag counts", {{"busybox:1.0", kRepo + ":3.9.0"}, {kRepo + ":3.2.0"}}, kRepo + ":3.2.0"},
        ImageCase{"a later newer image replaces an earlier one",
                  {{kRepo + ":3.1.0"}, {"other:9.9.9"}, {kRepo + ":3.10.0"}, {kRepo + ":3.9.0"}},
                  kRepo + ":3.10.0"},
        ImageCase{"no images", {}, std::nullopt}),
    [](const auto& info) {
        // Test names may hold only letters, digits and underscores, so every other character of
        // the description becomes '_'.
        std::string name;
        for (char c : std::string(info.param.what)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

TEST(ImageChoiceErrors, PlatformTagThatIsNoVersionIsAnError) {
    // Both tags belong to the platform repository but are no version, so the whole choice fails
    // even though a valid 3.1.0 image precedes them; the message must name the bad tag.
    for (const char* tag : {"latest", "3.x"}) {
        auto chosen =
            chooseImage({FakeDockerClient::Image({kRepo + ":3.1.0"}), FakeDockerClient::Image({kRepo + ":" + tag})});
        ASSERT_FALSE(chosen.has_value()) << tag;
        EXPECT_NE(chosen.error().message().find(tag), std::string::npos) << chosen.error().message();
    }
    // Tags of other repositories are never read as versions.
    auto other = chooseImage({FakeDockerClient::Image({"busybox:latest"})});
    ASSERT_TRUE(other.has_value());
    EXPECT_EQ(*other, std::nullopt);
}

TEST(LessThanVersion, ComparesByPrecedenceAfterStrippingSuffix) {
    struct {
        const char *a, *b;
        bool less;
    } cases[] = {
        {"2.13.1", "3.0.0", true}, {"3.0.0", "3.0.0", false},        {"3.7.0-latest", "3.7.0", false},
        {"3.5.0", "3.10.0", true}, {"v3.1", "3.0.9", false},         {"3.0.0-alpha.1", "3.0.0", true},
        {"3", "3.0.1", true},      {"3.7.0", "3.7.0-latest", false},
    };
    // Each pair must parse; 3.7.0-latest and 3.7.0 are not less than each other either way, while
    // 3.0.0-alpha.1 is less than 3.0.0 and a lone 3 is less than 3.0.1.
    for (const auto& c : cases) {
        auto less = lessThanVersion(c.a, c.b);
        ASSERT_TRUE(less.has_value()) << c.a << " " << c.b;
        EXPECT_EQ(*less, c.less) << c.a << " < " << c.b;
    }
    // An unparsable operand on either side gives an error instead of an ordering.
    EXPECT_FALSE(lessThanVersion("latest", "3.0.0").has_value());
    EXPECT_FALSE(lessThanVersion("3.0.0", "x").has_value());
}

}  // namespace
}  // namespace gvx::collectors::zkstat
