#include "transcodestream.h"

#include "ffmpegtranscodestream.h"
#include "logger.h"

transcodeStream::transcodeStream(int stNum)
    : ffmpegStream(stNum)
    , m_data(int(dataSize), '\0')
{
    m_wavData.data = m_data.data();
}

void transcodeStream::setSourceFile(const QString &path)
{
    m_sourceFile = path;
    Logger::message(logPrefix() + QStringLiteral("Set source file: ") + path);
}

transcodeStream *getTranscodeStream(const QString &path, int num)
{
    Q_UNUSED(path);
    return new ffmpegTranscodeStream(num + 500);
}
