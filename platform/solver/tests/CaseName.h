// Names the rows of a table-driven test after their `name` field.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace solvertest {

template <class Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& row)
{
    return row.param.name;
}

}  // namespace solvertest
