// The image checker over broken images: a locale switch with another
// selector than the one the evaluator accepts must not pass (the evaluator
// answers DB_ERROR for it), and a node with a fault in each of its 65535
// children yields a bounded list of problems, not one string per child.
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

TEST(PrtdepChecker, ProblemsStopAtTheBound) {
    using namespace prtdep::build;
    Catalogue c;
    c.key(11, seq({i8({1}), i8({2})}));
    c.key(12, i8({3}));
    BuiltImage built = Build(c);
    ASSERT_TRUE(built.errors.empty());

    // Both roots become sequences of 65535 children, all past the node table.
    for (uint32_t k = 0; k < 2; ++k) {
        prtdep::RuleNode& root = built.nodes[built.keyNodes[k]];
        root.descriptor = prtdep::MakeDescriptor(prtdep::RuleNodeType::NodeSequence,
                                                 static_cast<uint32_t>(built.nodes.size()));
        root.value = prtdep::MakeValue(0, 0xFFFF);
    }
    const prtdep::ImageCheck check = prtdep::CheckImage(built.view());
    EXPECT_EQ(check.problems.size(), prtdep::kMaxImageProblems);
}

}  // namespace
