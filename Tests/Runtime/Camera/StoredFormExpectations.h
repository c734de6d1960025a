#pragma once
// What the camera-side stored-form tests check of a generated type tree.

#include <gtest/gtest.h>
#include <initializer_list>
#include <utility>
#include "Runtime/Serialize/TypeTree.h"

// Each (path, type name) pair names a node of the tree with that type.
inline void ExpectTypeNames(const TypeTree& tree, std::initializer_list<std::pair<const char*, const char*>> types)
{
  for (const auto& [path, type] : types)
  {
    const TypeTree* node = FindTypeTreeNodeByPath(tree, path);
    ASSERT_NE(nullptr, node) << path;
    EXPECT_STREQ(type, node->typeName.c_str()) << path;
  }
}
