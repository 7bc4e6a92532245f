// The rule's syntax, without the precedence that only shapes its tree:
//   rule      := choice END
//   choice    := chain [ '?' choice ':' choice ]
//   chain     := operand { binary-operator operand }
//   operand   := { '!' } ( 'n' | number | '(' choice ')' )
// which accepts exactly the rules the library's parser accepts.
#include "authoring/rule_diagnosis.h"

#include <cstdio>

#include "plural/parse.h"

namespace tolk::authoring {
namespace {

using tolk::PluralToken;

// Deeper than this the walk gives up (the library's own limit lies far
// beyond any real rule; a rule this deep gets the plain message).
constexpr int kMaxDepth = 200;

class Walk {
 public:
  Walk(const char *rule, const std::function<std::string(size_t)> &place)
      : rule_(rule), place_(place) {
    context_.cursor = rule;
    context_.tree = nullptr;
    advance();
  }

  RuleDiagnosis run() {
    if (!choice(0)) return given_up_ ? RuleDiagnosis{} : result_;
    if (token_ != PluralToken::kEnd)
      fail(at_, "expected an operator, ';' or the end of the rule, found " + found());
    return result_;
  }

 private:
  void advance() {
    const char *p = context_.cursor;
    while (*p == ' ' || *p == '\t') ++p;
    at_ = static_cast<size_t>(p - rule_);
    uint32_t value = 0;
    token_ = tolk::plural_next_token(&value, &context_);
  }

  // Records the first problem; false so that callers return at once.
  bool fail(size_t offset, std::string text) {
    if (result_.text.empty()) result_ = {true, offset, std::move(text)};
    return false;
  }

  // What stands at the current token, in words.
  std::string found() const {
    const char c = rule_[at_];
    switch (token_) {
      case PluralToken::kEnd:
        return c == ';' ? "';'" : c == '\n' ? "the end of the line" : "the end of the rule";
      case PluralToken::kInvalid: {
        if (c == '\r') return "a carriage return (\\r), which is not white space in a rule";
        if (c == '=') return "'=' (equality is '==')";
        const unsigned char b = static_cast<unsigned char>(c);
        if (c == '&' || c == '|' || (b >= 0x21 && b < 0x7f)) {
          std::string out = "'";
          out.push_back(c);
          out.push_back('\'');
          if (c == '&' || c == '|') out.append(" (the operator is '").append(2, c).append("')");
          return out;
        }
        char shown[8];
        std::snprintf(shown, sizeof shown, "\\x%02x", b);
        return std::string("the byte ") + shown;
      }
      default: {
        const size_t end = static_cast<size_t>(context_.cursor - rule_);
        std::string out = "'";
        out.append(rule_ + at_, end - at_).push_back('\'');
        return out;
      }
    }
  }

  bool choice(int depth) {
    if (depth > kMaxDepth) {
      given_up_ = true;
      return false;
    }
    if (!chain(depth)) return false;
    if (token_ != PluralToken::kQuestion) return true;
    const size_t question = at_;
    advance();
    if (!choice(depth + 1)) return false;
    if (token_ != PluralToken::kColon)
      return fail(at_, "expected ':' to go with the '?' at " + place_(question) + ", found " +
                           found());
    advance();
    return choice(depth + 1);
  }

  bool chain(int depth) {
    for (;;) {
      if (!operand(depth)) return false;
      switch (token_) {
        case PluralToken::kOr: case PluralToken::kAnd: case PluralToken::kEquality:
        case PluralToken::kRelational: case PluralToken::kAdditive:
        case PluralToken::kMultiplicative:
          advance();
          continue;
        default:
          return true;
      }
    }
  }

  bool operand(int depth) {
    while (token_ == PluralToken::kNot) advance();
    switch (token_) {
      case PluralToken::kN:
      case PluralToken::kNumber:
        advance();
        return true;
      case PluralToken::kOpen: {
        const size_t open = at_;
        advance();
        if (!choice(depth + 1)) return false;
        if (token_ != PluralToken::kClose)
          return fail(at_, "expected ')' to close the '(' at " + place_(open) + ", found " +
                               found());
        advance();
        return true;
      }
      default:
        return fail(at_, "expected n, a number, '(' or '!', found " + found());
    }
  }

  const char *rule_;
  const std::function<std::string(size_t)> &place_;
  plural_parse_context context_;
  PluralToken token_ = PluralToken::kEnd;
  size_t at_ = 0;  // where the current token begins
  RuleDiagnosis result_;
  bool given_up_ = false;
};

}  // namespace

RuleDiagnosis diagnose_plural_rule(const char *rule,
                                   const std::function<std::string(size_t)> &place) {
  RuleDiagnosis result = Walk(rule, place).run();
  if (!result.pinned) result = {false, 0, "the plural rule does not parse"};
  return result;
}

}  // namespace tolk::authoring
