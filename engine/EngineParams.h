#pragma once

// The engine's whole input for one process call. The processor fills one per
// host block from the parameter tree and hands the engine a modulated copy per
// slice; the engine only reads it.
struct EngineParams
{
    float mix = 0.35f;
    float clock = 1.0f;
    int routing = 1;
    bool engage = true;
    bool smoothClock = false;
    bool classic = false;
    bool dryKill = false;
    bool trails = true;
    bool spread = false;
    int spreadSolo = 0;
    float width = 0.75f;
    float tone = 1.0f;
    float levelBal = 0.0f;
    float directLoop = 0.0f;
    float wetLevel = 0.0f;
    bool loopOn = false;
    bool loopDub = false;
    bool loopHalf = false;
    bool noDub = false;
    int loopMode = 1;
    int chSync = 0;
    float loopLength = 1.0f;
    float loopModify = 0.6875f;
    float loopFade = 1.0f;
    bool wetOn = true;
    bool sync = true;
    bool freeze = false;
    bool hold = false;
    bool reverse = false;
    int wetMode = 0;
    int variation = 0;
    float wetTime = 0.5f;
    float wetModify = 0.5f;
    float activity = 0.5f;
    float shape = 0.5f;
    float pitchDepth = 0.0f;
    float pitchRate = 0.3f;
    float filter = 1.0f;
    float resonance = 0.0f;
    float space = 0.0f;
    int spaceMode = 1;
    bool lpOn = false;
    bool lpReverse = false;
    bool lpPre = false;
    bool lpQuant = true;
    bool lpOnly = false;
    int lpSpeed = 1;
    float lpLevel = 0.8f;
    float lpFade = 0.0f;

    // One-block edges of the four looper switches; ints, set only in the first
    // slice of a host block.
    int lpRecTrigger = 0;
    int lpStopTrigger = 0;
    int lpUndoTrigger = 0;
    int lpClearTrigger = 0;

    // False for a slice that a later one of the same host block follows: the
    // editor's telemetry is published once, as the block ends.
    bool endsHostBlock = true;

    bool mClock = false;
    bool mTime = false;
    bool mModify = false;
    bool mLength = false;
    bool mLoopMod = false;
    bool mActivity = false;
    bool mBounce = true;
    bool mSweep = false;
    bool mSync = false;
    float mShape = 0.0f;
    float mRate = 0.3f;

    // Host position; kept from block to block where the host gives nothing.
    double bpm = 120.0;
    double ppqPosition = 0.0;
    double ppqPositionOfLastBarStart = 0.0;
    int timeSigNumerator = 4;
    int timeSigDenominator = 4;
    bool isPlaying = false;
};
