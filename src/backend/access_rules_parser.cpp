// The condition language of the access rules, read into conditions.
#include <QStringList>

#include "backend/access_rules_language.h"

namespace mrv::backend::rule_language {

// Turns the text of a condition into a Condition, an "or" of "and" groups of atoms, by recursive
// descent. A Parser first cuts the whole text into tokens, then its methods consume them from left
// to right through one shared cursor, looking at most one token past the current one. Atoms are
// built from operands, and an operand may hold a path whose braces hold an operand again. Nothing
// is evaluated: variables, fields and check names are only recorded. The first mistake throws the
// error built here, so parsing yields a whole Condition or none.
Error badRules(const QString& message) {
  return Error(errc::kInvalidArgument, QStringLiteral("access rules: ") + message);
}

namespace {

class Parser {
 public:
  explicit Parser(const QString& text) : m_text(text) { tokenize(); }

  // The nesting of the two loops gives "&&" its tighter binding: "a && b || c" becomes {{a, b},
  // {c}}. Parentheses do not group, and an empty text is an error, since at least one atom is
  // required.
  Condition parse() {
    Condition condition;
    condition.text = m_text;
    do {
      std::vector<Atom> all;
      do {
        all.push_back(atom());
      } while (accept(QStringLiteral("&&")));
      condition.anyOf.push_back(std::move(all));
    } while (accept(QStringLiteral("||")));
    // Without this check, text after a complete condition, such as a forgotten "&&", would be
    // silently dropped and the rule would mean something else.
    if (m_at != m_tokens.size()) fail(QStringLiteral("unexpected \"%1\"").arg(m_tokens[m_at]));
    return condition;
  }

  // A field path on its own (the field lists of a rule).
  Template fieldOnly() {
    Template field = fieldPath();
    if (m_at != m_tokens.size()) fail(QStringLiteral("unexpected \"%1\"").arg(m_tokens[m_at]));
    return field;
  }

 private:
  // Words take in digits and "-", so "-5" and "a-b" are one token each. Spaces only separate
  // tokens.
  void tokenize() {
    int i = 0;
    while (i < m_text.size()) {
      const QChar c = m_text[i];
      if (c.isSpace()) {
        ++i;
      } else if (c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('-')) {
        int end = i;
        while (end < m_text.size() &&
               (m_text[end].isLetterOrNumber() || m_text[end] == QLatin1Char('_') ||
                m_text[end] == QLatin1Char('-'))) {
          ++end;
        }
        m_tokens.append(m_text.mid(i, end - i));
        i = end;
      } else if (c == QLatin1Char('\'')) {
        const int end = m_text.indexOf(QLatin1Char('\''), i + 1);
        if (end < 0) fail(QStringLiteral("unterminated text"));
        // The quotes stay on the token, so that 'caller' is told apart from the word caller and an
        // empty text is still a non-empty token. There is no escape for a quote inside a text.
        m_tokens.append(m_text.mid(i, end - i + 1));
        i = end + 1;
      } else {
        // Two-character operators are tried first, or "!=" would be read as a negation followed by
        // "=".
        const QString two = m_text.mid(i, 2);
        if (two == QLatin1String("==") || two == QLatin1String("!=") ||
            two == QLatin1String("&&") || two == QLatin1String("||")) {
          m_tokens.append(two);
          i += 2;
        } else {
          m_tokens.append(QString(c));
          ++i;
        }
      }
    }
  }

  [[noreturn]] void fail(const QString& why) const {
    // Both arguments go into one arg() call, so a "%1" inside the quoted rule text is not
    // substituted again.
    throw badRules(QStringLiteral("%1 in \"%2\"").arg(why, m_text));
  }
  // Past the end this gives an empty string, which no real token equals, so callers can look ahead
  // without a bounds check.
  QString peek(qsizetype ahead = 0) const {
    return m_at + ahead < m_tokens.size() ? m_tokens[m_at + ahead] : QString();
  }
  bool accept(const QString& token) {
    if (peek() != token) return false;
    ++m_at;
    return true;
  }
  void expect(const QString& token) {
    if (!accept(token)) fail(QStringLiteral("expected \"%1\"").arg(token));
  }
  // Words such as "in" or "caller" are accepted too, as they are special only where an atom or
  // operand starts. A name that starts with a digit is refused.
  QString name() {
    const QString token = peek();
    if (token.isEmpty() || !(token[0].isLetter() || token[0] == QLatin1Char('_'))) {
      fail(QStringLiteral("expected a name"));
    }
    ++m_at;
    return token;
  }

  Atom atom() {
    Atom a;
    // One "!" is taken, and it covers the whole atom: "!doc.a == 1" negates the comparison, not
    // doc.a.
    a.negated = accept(QStringLiteral("!"));
    const QString head = peek();
    // The look ahead keeps "true == doc.a" a comparison; otherwise "true" would end the atom and
    // "==" would be left over.
    if ((head == QLatin1String("true") || head == QLatin1String("false")) &&
        peek(1) != QLatin1String("==") && peek(1) != QLatin1String("!=")) {
      ++m_at;
      a.constant = head == QLatin1String("true");
      return a;
    }
    if (head == QLatin1String("signedIn")) {
      ++m_at;
      a.kind = Atom::Kind::SignedIn;
      return a;
    }
    // "get(" matches here as well but none of the cases below, so it falls through and is read as
    // the left side of a comparison.
    if (peek(1) == QLatin1String("(")) {
      if (head == QLatin1String("exists")) {
        m_at += 2;
        a.kind = Atom::Kind::Exists;
        a.path = documentPath();
        expect(QStringLiteral(")"));
        return a;
      }
      if (head == QLatin1String("unchanged") || head == QLatin1String("onlyChanged")) {
        m_at += 2;
        a.kind =
            head == QLatin1String("unchanged") ? Atom::Kind::Unchanged : Atom::Kind::OnlyChanged;
        do {
          a.fields.push_back(fieldPath());
        } while (accept(QStringLiteral(",")));
        expect(QStringLiteral(")"));
        return a;
      }
      if (head == QLatin1String("check")) {
        m_at += 2;
        a.kind = Atom::Kind::Check;
        // Only the name is kept: checkFunction stays empty, and an unknown name raises no error at
        // this point.
        a.check = name();
        expect(QStringLiteral(")"));
        return a;
      }
    }
    a.kind = Atom::Kind::Compare;
    a.left = operand();
    a.op = peek();
    if (a.op != QLatin1String("==") && a.op != QLatin1String("!=") && a.op != QLatin1String("in") &&
        a.op != QLatin1String("startsWith")) {
      fail(QStringLiteral("expected a comparison"));
    }
    ++m_at;
    a.right = operand();
    return a;
  }

  Operand operand() {
    Operand o;
    const QString head = peek();
    if (head.isEmpty()) fail(QStringLiteral("expected a value"));
    if (accept(QStringLiteral("{"))) {
      o.kind = Operand::Kind::Variable;
      o.variable = name();
      expect(QStringLiteral("}"));
      return o;
    }
    if (accept(QStringLiteral("["))) {
      o.kind = Operand::Kind::List;
      // An empty list is allowed, but a trailing comma is not, because an operand must follow each
      // comma.
      if (!accept(QStringLiteral("]"))) {
        do {
          o.items.push_back(operand());
        } while (accept(QStringLiteral(",")));
        expect(QStringLiteral("]"));
      }
      return o;
    }
    if (head.startsWith(QLatin1Char('\''))) {
      ++m_at;
      o.literal = Value(head.mid(1, head.size() - 2));
      return o;
    }
    if (head[0].isDigit() || head[0] == QLatin1Char('-')) {
      ++m_at;
      bool ok = false;
      // Whole numbers only: "12ab" or a value beyond 64 bits fails here, while "1.5" is cut at the
      // point and fails on the leftover ".".
      const qint64 number = head.toLongLong(&ok);
      if (!ok) fail(QStringLiteral("bad number \"%1\"").arg(head));
      o.literal = Value(number);
      return o;
    }
    ++m_at;
    if (head == QLatin1String("caller")) {
      o.kind = Operand::Kind::Caller;
    } else if (head == QLatin1String("null")) {
      o.literal = Value();
    } else if (head == QLatin1String("true") || head == QLatin1String("false")) {
      o.literal = Value(head == QLatin1String("true"));
    } else if (head == QLatin1String("doc") || head == QLatin1String("old")) {
      o.kind = head == QLatin1String("doc") ? Operand::Kind::Doc : Operand::Kind::Old;
      expect(QStringLiteral("."));
      o.field = fieldPath();
      o.fixedField = fixedPath(o.field);
    } else if (head == QLatin1String("get")) {
      o.kind = Operand::Kind::Get;
      expect(QStringLiteral("("));
      o.path = documentPath();
      expect(QStringLiteral(")"));
      expect(QStringLiteral("."));
      o.field = fieldPath();
      o.fixedField = fixedPath(o.field);
    } else {
      fail(QStringLiteral("unknown value \"%1\"").arg(head));
    }
    return o;
  }

  // A braced part may itself be a full operand, so get(users/{doc.uid}).name reads doc.uid to
  // choose the document.
  Segment segment() {
    Segment s;
    if (accept(QStringLiteral("{"))) {
      // Inside braces a bare name is a variable, anything else an operand.
      if (peek(1) == QLatin1String("}") && peek() != QLatin1String("caller")) {
        s.operand = std::make_shared<Operand>();
        s.operand->kind = Operand::Kind::Variable;
        s.operand->variable = name();
      } else {
        // {caller} comes this way to become the Caller operand instead of a variable of that name.
        s.operand = std::make_shared<Operand>(operand());
      }
      expect(QStringLiteral("}"));
    } else {
      s.name = name();
    }
    return s;
  }
  Template documentPath() {
    Template path{segment()};
    while (accept(QStringLiteral("/"))) path.push_back(segment());
    return path;
  }
  Template fieldPath() {
    Template field{segment()};
    while (accept(QStringLiteral("."))) field.push_back(segment());
    return field;
  }
  // Builds the path once, at parse time, when it is all plain names: doc.a.b gives a fixed path,
  // while doc.reactions.{caller} gives none because it depends on the request.
  static std::optional<FieldPath> fixedPath(const Template& field) {
    QStringList names;
    for (const Segment& s : field) {
      if (s.operand) return std::nullopt;
      names.append(s.name);
    }
    return FieldPath(names);
  }

  QString m_text;
  QStringList m_tokens;
  // Index of the next unread token; it only moves forward, so a Parser reads its text once.
  qsizetype m_at = 0;
};

}  // namespace

// Tokens are cut before any grammar is checked, so an unterminated text is reported ahead of other
// mistakes.
Condition parseCondition(const QString& text) {
  return Parser(text).parse();
}

}  // namespace mrv::backend::rule_language
