// The promise a picture format makes when its pictures may be loaded on several threads at
// once: the browser's scan then loads them on all its loader threads. Without it (the default),
// the scan loads the format's pictures on one thread, one after the other, which is what a
// vendor library that is not thread-safe needs.
//
// A format makes the promise by answering this identifier from QueryInterface, for instance
// by listing the interface among its Object<> interfaces:
//
//     class DcrFormat final : public Object<DcrFormat, IPictureFormat, IConcurrentLoading>
//
// It may do so only when, for two different pictures of the format, every loading call
// (GetThumbnail, GetDate, GetSerialNumber, GetModel, GetGeometry, GetImage) may run on two
// threads at the same time, including the calls into the libraries the format uses and
// whatever the format object itself shares between its pictures. One picture is never used
// by two threads at once: the browser serialises the calls on each picture.
#pragma once

#include <lumora/frame/com.h>

struct IConcurrentLoading : IUnknown {
    static constexpr GUID IID = MakeGuid("2e0ea788-fcac-472a-acf1-fe60cc9e7091");

  protected:
    ~IConcurrentLoading() = default;
};
