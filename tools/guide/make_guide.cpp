// make_guide: turns the user's guide source (docs/guide/leiras.html, Qt's rich-text subset of
// HTML, pictures beside it under images/) into the PDF the finder opens ("Leírás.pdf").
//
// A picture the source names but that cannot be read is left out with its tag, so the guide
// builds before the window pictures are taken. A4 pages, 20 mm margins, page numbers at the
// foot of each page.
//
// Usage: make_guide <source.html> <output.pdf>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTextDocument>
#include <QUrl>
#include <cstdio>

namespace {

// Hands the document every picture the source names (a QTextDocument outside a browser loads
// none by itself) and removes every <img src="..."> whose file is missing or unreadable.
QString LoadPictures(QString Html, const QDir& Base, QTextDocument& Document) {
  static const QRegularExpression Image(QStringLiteral("<img\\s+src=\"([^\"]+)\"[^>]*>"));
  QRegularExpressionMatchIterator It = Image.globalMatch(Html);
  QStringList Missing;
  while (It.hasNext()) {
    const QRegularExpressionMatch Match = It.next();
    const QImage Picture(Base.filePath(Match.captured(1)));
    if (Picture.isNull())
      Missing << Match.captured(0);
    else
      Document.addResource(QTextDocument::ImageResource, QUrl(Match.captured(1)), Picture);
  }
  for (const QString& Tag : Missing) {
    std::fprintf(stderr, "make_guide: picture missing, left out: %s\n", qPrintable(Tag));
    Html.remove(Tag);
  }
  return Html;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication Application(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_guide <source.html> <output.pdf>\n");
    return 2;
  }
  const QString SourcePath = QString::fromLocal8Bit(argv[1]);
  const QString OutputPath = QString::fromLocal8Bit(argv[2]);
  QFile Source(SourcePath);
  if (!Source.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "make_guide: %s: %s\n", argv[1], qPrintable(Source.errorString()));
    return 1;
  }
  const QDir Base = QFileInfo(SourcePath).absoluteDir();

  QTextDocument Document;
  Document.setBaseUrl(QUrl::fromLocalFile(Base.absolutePath() + QLatin1Char('/')));
  Document.setHtml(LoadPictures(QString::fromUtf8(Source.readAll()), Base, Document));

  QPdfWriter Writer(OutputPath);
  Writer.setTitle(Document.metaInformation(QTextDocument::DocumentTitle));
  Writer.setCreator(QStringLiteral("Kodvar make_guide"));
  Writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                   QMarginsF(20, 20, 20, 20), QPageLayout::Millimeter));
  Document.print(&Writer);

  // QPdfWriter reports no error of its own: check that a PDF came out.
  QFile Output(OutputPath);
  if (!Output.open(QIODevice::ReadOnly) || !Output.read(5).startsWith("%PDF-")) {
    std::fprintf(stderr, "make_guide: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
