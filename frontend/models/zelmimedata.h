#ifndef ZELMIMEDATA_H
#define ZELMIMEDATA_H

#include <QMimeData>

// The drag data of a track table selection. It answers every request as
// QMimeData does; the class tells the views' drop handlers that the data
// came from a track table of this program.
class ZelMimeData : public QMimeData
{
    Q_OBJECT

public:
    ZelMimeData();
    ~ZelMimeData() override;
};

#endif // ZELMIMEDATA_H
