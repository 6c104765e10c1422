// The finder's look: the visual style "Iceberg Classico" (a Qt style sheet among the program's
// resources, ":/style/iceberg_classico.qss", on Qt's Fusion style), the title type of the main
// window and the resource paths of the two pictures.
//
// The title type stands in for the design's decorative "Balthazar": Goudy Bookletter 1911, a
// public-domain old-style roman (Debian package fonts-goudybookletter), shipped as the resource
// ":/fonts/GoudyBookletter1911.otf". When it cannot be loaded a bold serif of the system is used.
#pragma once

#include <QFont>
#include <QString>

class QApplication;

namespace kodvar {

inline constexpr char kIcebergClassicoResource[] = ":/style/iceberg_classico.qss";
inline constexpr char kTitleFontResource[] = ":/fonts/GoudyBookletter1911.otf";
// The main window's picture (521 × 298) and the picture window's (129 × 137), JPEG.
inline constexpr char kMainPictureResource[] = ":/pictures/main.jpg";
inline constexpr char kAboutPictureResource[] = ":/pictures/about.jpg";

// Applies "Iceberg Classico" to the application. When the style sheet cannot be read, a warning
// names the resource, nothing changes (the default look stays) and the result is false.
bool ApplyIcebergClassico(QApplication& Application);

// The title label's type: bold, 16 pixels, the shipped decorative face (or the fallback).
QFont TitleFont();

// The family TitleFont() uses: the shipped face's family, or empty when it could not be loaded.
QString TitleFontFamily();

}  // namespace kodvar
