#pragma once
// The holder through which a modal dialog edits a copy of a record and tells
// its caller whether to apply it: status 1 apply, 0 nothing to apply.

template <class T>
class CV_DialogDataController {
public:
    CV_DialogDataController() = default;
    virtual ~CV_DialogDataController() = default;

    virtual void DummyForDynamicCast() {}

    void SetModel(const T& source) { model = source; }
    T& GetModel() { return model; }
    T* GetModelPtr() { return &model; }
    int GetStatus() const { return status; }
    void SetStatus(int value) { status = value; }

private:
    T model;
    int status = 0;
};
