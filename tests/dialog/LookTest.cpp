// The look both windows draw from: every picture it names is one the program
// carries and can decode, and the image buttons are the template's buttons.

#include "dialog/Bitmap.h"
#include "dialog/DialogTemplate.h"
#include "dialog/Look.h"
#include "resources/Resources.h"

#include <gtest/gtest.h>

#include <set>

using namespace solvane;
using namespace solvane::dialog;

namespace {

TEST(Look, EveryPictureItNamesIsCarriedAndDecodes)
{
    std::set<int> pictures{kBackgroundResource};
    for (const ControlTemplate& t : DialogControls())
        if (t.kind == ControlClass::Picture) {
            EXPECT_NE(t.picture, 0) << "picture control " << t.id << " names no bitmap";
            pictures.insert(t.picture);
        }
    for (const ButtonImages& b : ImageButtons())
        pictures.insert({b.normal, b.active, b.disabled});
    for (int id : pictures) {
        const std::optional<Pixels> pixels = DecodeBmp(res::Find(res::ResourceType::Bitmap, id));
        ASSERT_TRUE(pixels.has_value()) << "bitmap " << id;
        EXPECT_GT(pixels->width * pixels->height, 0) << "bitmap " << id;
    }
    EXPECT_FALSE(res::Find(res::ResourceType::Icon, kIconResource).empty());
}

TEST(Look, TheImageButtonsAreTheTemplatesButtonsEachWithThreePictures)
{
    std::set<int> buttons, withImages;
    for (const ControlTemplate& t : DialogControls())
        if (t.kind == ControlClass::PushButton || t.kind == ControlClass::DefaultPushButton)
            buttons.insert(t.id);
    for (const ButtonImages& b : ImageButtons()) {
        withImages.insert(b.id);
        const ButtonImages* found = FindButtonImages(b.id);
        ASSERT_NE(found, nullptr) << b.id;
        EXPECT_EQ(found->id, b.id);
        EXPECT_EQ(std::set<int>({b.normal, b.active, b.disabled}).size(), 3u) << "button " << b.id;
    }
    EXPECT_EQ(withImages, buttons);
    EXPECT_EQ(FindButtonImages(IDC_TITLE), nullptr);
    // Next's arrow points on, after its caption; the others' before theirs.
    for (const ButtonImages& b : ImageButtons())
        EXPECT_EQ(b.imageRight, b.id == IDC_NEXT) << b.id;
}

}  // namespace
