#pragma once

// The interface's fonts: which font singleton a language takes, and how the QML's fixed font
// folder and family names reach the installed font files.

#include <QString>
#include <QUrl>

namespace qel::gui {

// The resource of the font singleton for the interface language: the Japanese set for "ja…",
// the Chinese set for "zh…" (case-sensitive), the default set otherwise.
QUrl FontsUrlForLanguage(const QString& language);

// Points fontconfig at the configuration installed beside the fonts, which gives the QML's
// fixed family names ("RobotoRegular", …) to the fonts' own families. A configuration chosen by
// the environment is kept; without the installed file nothing changes. Call before the
// application object exists.
void UseProductFontConfig();

// Registers the font singleton `RobotoFonts` of yr.customFonts 1.0 from the language's font
// set. Its `folder` is the product's font folder under the product root, so the demo and test
// builds read the staged fonts; in a real install it is the file's own fixed folder.
void RegisterFontsSingleton(const QString& language);

}  // namespace qel::gui
