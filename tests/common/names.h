// names.h: names for parameterised GoogleTest cases

#ifndef CINETROVE_TESTS_NAMES_H
#define CINETROVE_TESTS_NAMES_H

#include <cctype>
#include <gtest/gtest.h>
#include <string>

namespace testsupport {

// A case label as a test name: letters and digits stay, anything else
// (blanks, punctuation, UTF-8 bytes) becomes '_'.
inline std::string TestName(const std::string &label)
{
  std::string n;
  for (char c : label)
    n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return n.empty() ? "_" : n;
}

// INSTANTIATE_TEST_SUITE_P(..., testing::ValuesIn(kCases), NameBy<&Case::what>())
template <auto Member> struct NameBy {
  template <class Param> std::string operator()(const testing::TestParamInfo<Param> &info) const
  {
    return TestName(info.param.*Member);
  }
};

} // namespace testsupport

#endif
