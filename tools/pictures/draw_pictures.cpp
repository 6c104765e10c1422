// Draws the finder's two pictures from the project's own data: main.jpg (521 × 298), a map of
// Hungary's nine postal regions (the first digit of the postal code) with one dot for every
// postal code of data/irsz.csv, and about.jpg (129 × 137), an envelope whose stamp carries the
// same small map.
//
// The country's outline is a coarse hand-made polygon (longitude, latitude); each region is the
// part of the outline nearest to its centre point, so the map is a sketch, not a survey.
//
// Usage: draw_pictures <irsz.csv> <output folder>   (scripts/draw-pictures runs it)
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRandomGenerator>
#include <QTextStream>
#include <array>
#include <cmath>
#include <cstdio>

namespace {

// Outline of Hungary, clockwise from the western tip.
const std::array<QPointF, 38> kOutline = {{
    {16.11, 46.87}, {16.35, 47.02}, {16.45, 47.40}, {16.65, 47.61}, {16.90, 47.69},
    {17.07, 47.85}, {17.16, 48.01}, {17.50, 47.87}, {17.80, 47.75}, {18.10, 47.76},
    {18.50, 47.77}, {18.80, 47.82}, {18.95, 47.95}, {19.40, 48.08}, {19.70, 48.20},
    {20.10, 48.25}, {20.40, 48.50}, {20.90, 48.56}, {21.20, 48.52}, {21.60, 48.50},
    {22.10, 48.40}, {22.40, 48.22}, {22.90, 47.98}, {22.60, 47.80}, {22.30, 47.70},
    {21.95, 47.37}, {21.70, 47.05}, {21.45, 46.73}, {21.20, 46.42}, {20.75, 46.23},
    {20.30, 46.15}, {19.70, 46.17}, {19.30, 46.00}, {18.85, 45.92}, {18.40, 45.74},
    {17.65, 45.95}, {17.00, 46.35}, {16.55, 46.52}}};

// Centre points of the postal regions 1 to 9 (region 1, Budapest, is drawn as a disc).
const std::array<QPointF, 9> kRegionCentres = {{
    {19.05, 47.50}, {19.30, 47.75}, {20.55, 48.10}, {21.65, 47.65}, {20.75, 46.90},
    {19.75, 46.45}, {18.25, 46.25}, {17.55, 46.90}, {17.05, 47.55}}};

const std::array<QColor, 9> kRegionColours = {{
    QColor("#f2c14e"), QColor("#9ec9e8"), QColor("#7fb3d9"), QColor("#b6d8ee"), QColor("#8cc0d8"),
    QColor("#a9cfe6"), QColor("#7aa9cf"), QColor("#c3e0f0"), QColor("#93bde0")}};

struct TProjection {
  QRectF Target;  // where the map goes, in pixels
  double Scale = 1;
  QPointF Origin;  // longitude and latitude of the target's top left corner
  QPointF Map(const QPointF& LonLat) const {
    return {Target.left() + (LonLat.x() - Origin.x()) * Scale * std::cos(47.2 * M_PI / 180),
            Target.top() + (Origin.y() - LonLat.y()) * Scale};
  }
};

TProjection FitInto(const QRectF& Target) {
  double MinLon = 180, MaxLon = -180, MinLat = 90, MaxLat = -90;
  for (const QPointF& P : kOutline) {
    MinLon = std::min(MinLon, P.x());
    MaxLon = std::max(MaxLon, P.x());
    MinLat = std::min(MinLat, P.y());
    MaxLat = std::max(MaxLat, P.y());
  }
  const double Squeeze = std::cos(47.2 * M_PI / 180);
  TProjection Projection;
  Projection.Scale =
      std::min(Target.width() / ((MaxLon - MinLon) * Squeeze), Target.height() / (MaxLat - MinLat));
  const double Width = (MaxLon - MinLon) * Squeeze * Projection.Scale;
  const double Height = (MaxLat - MinLat) * Projection.Scale;
  Projection.Target = QRectF(Target.center().x() - Width / 2, Target.center().y() - Height / 2,
                             Width, Height);
  Projection.Origin = QPointF(MinLon, MaxLat);
  return Projection;
}

QPolygonF Outline(const TProjection& Projection) {
  QPolygonF Polygon;
  for (const QPointF& P : kOutline) Polygon << Projection.Map(P);
  return Polygon;
}

// Region 2 to 9 whose centre is nearest to a pixel (Budapest's disc lies on top).
int RegionAt(const TProjection& Projection, const QPointF& Pixel) {
  int Best = 1;
  double BestDistance = 1e18;
  for (int Region = 2; Region <= 9; ++Region) {
    const QPointF D = Projection.Map(kRegionCentres[Region - 1]) - Pixel;
    const double Distance = D.x() * D.x() + D.y() * D.y();
    if (Distance < BestDistance) {
      BestDistance = Distance;
      Best = Region;
    }
  }
  return Best;
}

// Postal codes of the CSV by their first digit (index 1 to 9).
std::array<int, 10> CountCodes(const QString& CsvPath) {
  std::array<int, 10> Counts{};
  QFile File(CsvPath);
  if (!File.open(QIODevice::ReadOnly | QIODevice::Text)) return Counts;
  QTextStream In(&File);
  In.readLine();  // header
  while (!In.atEnd()) {
    const QString Line = In.readLine();
    if (!Line.isEmpty() && Line[0].isDigit()) ++Counts[Line[0].digitValue()];
  }
  return Counts;
}

void DrawMap(QPainter& Painter, const TProjection& Projection, const std::array<int, 10>& Counts,
             double DotRadius, bool Numbers) {
  const QPolygonF Shape = Outline(Projection);
  const QRect Box = Shape.boundingRect().toAlignedRect();

  // Regions: every pixel of the outline in its region's colour.
  QImage Regions(Box.size(), QImage::Format_ARGB32_Premultiplied);
  Regions.fill(Qt::transparent);
  for (int Y = 0; Y < Box.height(); ++Y)
    for (int X = 0; X < Box.width(); ++X) {
      const QPointF Pixel(Box.left() + X + 0.5, Box.top() + Y + 0.5);
      if (Shape.containsPoint(Pixel, Qt::OddEvenFill))
        Regions.setPixelColor(X, Y, kRegionColours[RegionAt(Projection, Pixel) - 1]);
    }
  Painter.drawImage(Box.topLeft(), Regions);

  // One dot for every postal code, scattered over its region (not on a map too small for them).
  if (!Numbers) DotRadius = 0;
  QRandomGenerator Random(1989);
  Painter.setPen(Qt::NoPen);
  Painter.setBrush(QColor(20, 60, 100, 150));
  for (int Region = 2; Region <= 9; ++Region)
    for (int Dot = 0, Tries = 0; DotRadius > 0 && Dot < Counts[Region] && Tries < 200000; ++Tries) {
      const QPointF P(Box.left() + Random.bounded(Box.width() * 1.0),
                      Box.top() + Random.bounded(Box.height() * 1.0));
      if (!Shape.containsPoint(P, Qt::OddEvenFill) || RegionAt(Projection, P) != Region) continue;
      Painter.drawEllipse(P, DotRadius, DotRadius);
      ++Dot;
    }

  // Region borders: where the nearest centre changes.
  Painter.setPen(QPen(QColor(255, 255, 255, Numbers ? 200 : 90), 1));
  for (int Y = 0; Y < Box.height(); ++Y)
    for (int X = 1; X < Box.width(); ++X) {
      const QPointF A(Box.left() + X - 0.5, Box.top() + Y + 0.5), B(A.x() + 1, A.y());
      const QPointF C(A.x() + 1, A.y() - 1);
      if (!Shape.containsPoint(B, Qt::OddEvenFill)) continue;
      if (RegionAt(Projection, A) != RegionAt(Projection, B) ||
          (Y > 0 && RegionAt(Projection, C) != RegionAt(Projection, B)))
        Painter.drawPoint(B);
    }

  Painter.setBrush(Qt::NoBrush);
  Painter.setPen(QPen(QColor("#123a5c"), Numbers ? 2 : 0.6));
  Painter.drawPolygon(Shape);

  // Budapest.
  const QPointF Capital = Projection.Map(kRegionCentres[0]);
  const double CapitalRadius = Numbers ? 9 : 2.5;
  Painter.setBrush(kRegionColours[0]);
  Painter.setPen(QPen(QColor("#7a4b00"), 1));
  Painter.drawEllipse(Capital, CapitalRadius, CapitalRadius);

  if (!Numbers) return;
  QFont Font(QStringLiteral("DejaVu Sans"));
  Font.setPixelSize(13);
  Font.setBold(true);
  Painter.setFont(Font);
  for (int Region = 1; Region <= 9; ++Region) {
    QPointF Centre = Projection.Map(kRegionCentres[Region - 1]);
    const QRectF Label(Centre.x() - 10, Centre.y() - 10, 20, 20);
    if (Region > 1) {
      Painter.setPen(Qt::NoPen);
      Painter.setBrush(QColor(255, 255, 255, 210));
      Painter.drawEllipse(Label.adjusted(1, 1, -1, -1));
    }
    Painter.setPen(QColor("#0d2f4d"));
    Painter.drawText(Label, Qt::AlignCenter, QString::number(Region));
  }
}

QImage DrawMain(const std::array<int, 10>& Counts) {
  QImage Image(521, 298, QImage::Format_RGB32);
  QPainter Painter(&Image);
  Painter.setRenderHint(QPainter::Antialiasing);
  QLinearGradient Sky(0, 0, 0, Image.height());
  Sky.setColorAt(0, QColor("#f3f9fd"));
  Sky.setColorAt(0.55, QColor("#cfe3f2"));
  Sky.setColorAt(1, QColor("#1f4e78"));
  Painter.fillRect(Image.rect(), Sky);
  // A few faint meridians and parallels.
  Painter.setPen(QPen(QColor(255, 255, 255, 120), 1, Qt::DotLine));
  for (int X = 20; X < Image.width(); X += 40) Painter.drawLine(X, 0, X, Image.height());
  for (int Y = 18; Y < Image.height(); Y += 40) Painter.drawLine(0, Y, Image.width(), Y);

  DrawMap(Painter, FitInto(QRectF(14, 10, 493, 236)), Counts, 1.0, true);

  QFont Font(QStringLiteral("DejaVu Sans"));
  Font.setPixelSize(11);
  Painter.setFont(Font);
  Painter.setPen(QColor("#eaf4fb"));
  int Total = 0;
  for (int Region = 1; Region <= 9; ++Region) Total += Counts[Region];
  Painter.drawText(QRectF(12, 262, 280, 30), Qt::AlignLeft | Qt::AlignVCenter,
                   QString::fromUtf8("Irányítószám-körzetek · %1 irányítószám").arg(Total));
  return Image;
}

QImage DrawAbout(const std::array<int, 10>& Counts) {
  QImage Image(129, 137, QImage::Format_RGB32);
  QPainter Painter(&Image);
  Painter.setRenderHint(QPainter::Antialiasing);
  QLinearGradient Back(0, 0, 0, Image.height());
  Back.setColorAt(0, QColor("#e9f3fa"));
  Back.setColorAt(1, QColor("#9fc4e2"));
  Painter.fillRect(Image.rect(), Back);

  // The envelope, seen from the back, a little turned.
  Painter.translate(64.5, 74);
  Painter.rotate(-8);
  const QRectF Envelope(-52, -34, 104, 68);
  Painter.setPen(QPen(QColor("#54708a"), 1.2));
  Painter.setBrush(QColor("#fdfcf7"));
  Painter.drawRect(Envelope);
  QPainterPath Flap;
  Flap.moveTo(Envelope.topLeft());
  Flap.lineTo(0, 4);
  Flap.lineTo(Envelope.topRight());
  Painter.drawPath(Flap);
  Painter.drawLine(Envelope.bottomLeft(), QPointF(-12, -4));
  Painter.drawLine(Envelope.bottomRight(), QPointF(12, -4));

  // The stamp with the small map, over the envelope's corner.
  const QRectF Stamp(14, -46, 40, 34);
  Painter.setBrush(QColor("#ffffff"));
  Painter.setPen(QPen(QColor("#2f6796"), 1, Qt::DashLine));
  Painter.drawRect(Stamp);
  DrawMap(Painter, FitInto(Stamp.adjusted(3, 3, -3, -3)), Counts, 0.25, false);

  // A postmark.
  Painter.setBrush(Qt::NoBrush);
  Painter.setPen(QPen(QColor(31, 78, 120, 170), 1.2));
  Painter.drawEllipse(QPointF(-26, 12), 16, 16);
  Painter.drawEllipse(QPointF(-26, 12), 13, 13);
  QFont Font(QStringLiteral("DejaVu Sans"));
  Font.setPixelSize(6);
  Font.setBold(true);
  Painter.setFont(Font);
  Painter.drawText(QRectF(-46, 5, 40, 14), Qt::AlignCenter, QStringLiteral("KODVAR"));
  return Image;
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication Application(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: draw_pictures <irsz.csv> <output folder>\n");
    return 2;
  }
  const std::array<int, 10> Counts = CountCodes(QString::fromLocal8Bit(argv[1]));
  if (Counts[1] == 0) {
    std::fprintf(stderr, "draw_pictures: no postal codes read from %s\n", argv[1]);
    return 1;
  }
  const QDir Out(QString::fromLocal8Bit(argv[2]));
  const bool Saved = DrawMain(Counts).save(Out.filePath("main.jpg"), "JPEG", 92) &&
                     DrawAbout(Counts).save(Out.filePath("about.jpg"), "JPEG", 95);
  if (!Saved) {
    std::fprintf(stderr, "draw_pictures: cannot write the pictures into %s\n", argv[2]);
    return 1;
  }
  return 0;
}
