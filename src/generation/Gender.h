#pragma once

#include <QObject>
#include <QString>
#include <optional>

namespace vornel {

// The namespace only gives the enumeration its meta-object, so QML sees it
// (the screens' module registers it as Gender).
namespace templatesets {
Q_NAMESPACE

// The template set a portrait is made from. Its raw value, the text that is
// stored and given on the command line, is the key in lower case ("man",
// "woman"); QML reads keys only when they begin with a capital.
enum class Gender { Man, Woman };
Q_ENUM_NS(Gender)

} // namespace templatesets

using templatesets::Gender;

inline QString rawValue(Gender g)
{
    return g == Gender::Man ? QStringLiteral("man") : QStringLiteral("woman");
}

// Exact, case-sensitive match of a raw value.
inline std::optional<Gender> genderFromRawValue(const QString& text)
{
    if (text == u"man")
        return Gender::Man;
    if (text == u"woman")
        return Gender::Woman;
    return std::nullopt;
}

// A choice given as text: the lowercased text "woman" is Woman, everything
// else is Man.
inline Gender genderFromChoice(const QString& choice)
{
    return genderFromRawValue(choice.toLower()) == Gender::Woman ? Gender::Woman : Gender::Man;
}

} // namespace vornel
