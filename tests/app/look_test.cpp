// The look: the style sheet applies, the title type loads, and the two pictures decode at the
// sizes the windows show them through Qt's JPEG plug-in.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFontInfo>
#include <QImage>
#include <QImageReader>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>

#include "app/look.h"

namespace kodvar {
namespace {

// Gives the application its style and style sheet back, so that other tests see the default.
class LookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FStyleName = QApplication::style()->name();
    FSheet = qApp->styleSheet();
  }
  void TearDown() override {
    qApp->setStyleSheet(FSheet);
    if (QStyle* Style = QStyleFactory::create(FStyleName)) QApplication::setStyle(Style);
  }
  QString FStyleName;
  QString FSheet;
};

TEST_F(LookTest, IcebergClassicoApplies) {
  ASSERT_TRUE(ApplyIcebergClassico(*qApp));
  EXPECT_TRUE(qApp->styleSheet().contains("Iceberg Classico"));

  // The sheet parses: a styled button no longer paints with the palette's plain button colour.
  QPushButton Button("OK");
  Button.resize(80, 26);
  const QImage Shot = Button.grab().toImage();
  const QColor Middle = Shot.pixelColor(Shot.width() / 2, Shot.height() / 2);
  EXPECT_GT(Middle.blue(), Middle.red()) << Middle.name().toStdString();  // icy blue
}

TEST_F(LookTest, TitleTypeIsTheShippedFace) {
  EXPECT_EQ(TitleFontFamily(), "Goudy Bookletter 1911");
  const QFont Font = TitleFont();
  EXPECT_EQ(Font.pixelSize(), 16);
  EXPECT_TRUE(Font.bold());
  EXPECT_EQ(QFontInfo(Font).family(), "Goudy Bookletter 1911");
}

TEST(LookPictures, DecodeAtTheirSizesThroughTheJpegPlugIn) {
  ASSERT_TRUE(QImageReader::supportedImageFormats().contains("jpeg"))
      << "Qt's JPEG plug-in (imageformats/libqjpeg) is missing";
  const struct {
    const char* Resource;
    QSize Size;
  } Cases[] = {{kMainPictureResource, {521, 298}}, {kAboutPictureResource, {129, 137}}};
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Resource);
    QImageReader Reader(QString::fromLatin1(Case.Resource));
    EXPECT_EQ(Reader.format(), "jpeg");
    const QImage Image = Reader.read();
    ASSERT_FALSE(Image.isNull()) << Reader.errorString().toStdString();
    EXPECT_EQ(Image.size(), Case.Size);
  }
}

}  // namespace
}  // namespace kodvar
