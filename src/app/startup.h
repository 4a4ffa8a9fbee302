#pragma once

#include <QString>

// "Greska u otvaranju baze: " and the path and "!": the box both programs
// show when the database did not open at start; the program goes on
// without it, runs still download and save their day files, and the
// connection's keeper opens it as soon as it can.
QString openFailedText(const QString &path);
