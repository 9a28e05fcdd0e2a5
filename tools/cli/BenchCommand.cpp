#include <QStringList>
#include <QTextStream>

int runBench(const QStringList& arguments)
{
    QTextStream(stderr) << "orvane-cli bench: not available yet\n";
    return 2;
}
