// An image whose locale switch carries another selector than the one the
// evaluator accepts must not pass the image checker: the evaluator answers
// DB_ERROR for it.
#include <gtest/gtest.h>

#include "database_access.h"
#include "image_builder.h"
#include "image_checker.h"

namespace {

TEST(PrtdepChecker, ALocaleSwitchWithAnotherSelectorIsAProblem) {
    using namespace prtdep::build;
    Catalogue c;
    c.key(11, locale({on(49, i8({1})), otherwise(i8({2}))}));
    BuiltImage built = Build(c);
    ASSERT_TRUE(built.errors.empty());
    ASSERT_TRUE(prtdep::CheckImage(built.view()).problems.empty());

    prtdep::RuleNode& root = built.nodes[built.keyNodes[0]];
    ASSERT_EQ(prtdep::NodeTypeOf(root.descriptor), static_cast<uint32_t>(prtdep::RuleNodeType::NodeLocaleSwitch));
    root.value = prtdep::MakeValue(10000, prtdep::LowOf(root.value));
    const prtdep::DatabaseImage image = built.view();
    const AccessContext ctx{};
    prtdep::RuleNode leaf{};
    ASSERT_EQ(prtdep::LookupKey(image, 11, &ctx, &leaf), DB_ERROR);
    EXPECT_FALSE(prtdep::CheckImage(image).problems.empty());
}

}  // namespace
