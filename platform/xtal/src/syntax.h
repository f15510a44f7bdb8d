// syntax.h - the syntax tree the parser makes and the compiler (compile.cpp)
// turns into the register machine's code: node kinds, the generic node (a
// table below says what each field holds for each kind), functions,
// parameters and class bodies. The tree of a file belongs to its Code object.
#pragma once

#include "bytecode.h"
#include "object.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace xtal::detail {

enum class NodeKind : uint8_t {   // declared in object.h too
    // expressions
    Lit, This, Callee, Filelocal, Local, Binary, And, Or, Not, Index,
    Upval, Slot, Global, ClassMember, Ivar,
    ArrayLit, MapLit, ValuesLit, FunLit, ClassLit, Unary, Cond, CatchExpr, Once,
    Call, Send, Fetch, ToArray, ToMap, Range, Is, In, Yield, Spread, Named,
    // statements
    Block, ExprStmt, Define, Assign, OpAssign, Inc, If, While, For, BlockIter, Switch, Break, Continue,
    Return, Throw, Try, Assert, MemberDef, Nop, Stop
};

enum BinOp : uint8_t {
    OpAdd, OpSub, OpCat, OpMul, OpDiv, OpMod, OpAnd, OpOr, OpXor, OpShl, OpShr, OpUshr,
    OpEq, OpNe, OpLt, OpGt, OpLe, OpGe, OpId, OpNid, OpCount
};
enum UnOp : uint8_t { UPos, UNeg, UCom };

struct VarInfo {
    uint32_t sym;
    int slot = -1;          // local slot in its function
    bool captured = false;
    int fnDepth = 0;
    bool isCodeSlot = false;
    bool used = false;
};

// One node of the tree, of any kind: what each field holds depends on k.
// Fields a kind does not name stay at their defaults.
//
//   kind              fields
//   Lit               v: the value
//   This Callee Filelocal   -
//   Local             var
//   Upval             i: index in the closure's cells; var
//   Slot              i: file slot; var (when defined here)
//   Global            i: symbol
//   ClassMember       i: symbol; cls: the class whose body names it
//   Ivar              i: index among cls's instance variables; cls
//   Binary            op: BinOp; a, b: operands; flag: a comparison;
//                     flag2: `a & b` written in parentheses
//   And Or            a, b;   Not: a
//   Index             a[b]
//   ArrayLit ValuesLit list: elements;   MapLit: list keys, list2 values
//   FunLit            fn;   ClassLit: cls
//   Unary             op: UnOp; a
//   Cond              a ? b : c; flag2: `if (v: e)`, a defines and b reads v
//   CatchExpr         a catch(d) b
//   Once              a; i: index in Code::caches
//   Call              a(list..., list2: Named...)
//   Send              a.name(...): i symbol or b its computed name, c the
//                     secondary key; flag `.?`; flag2 written with parentheses;
//                     list, list2 as Call
//   Fetch             a::name: i, b, c as Send; flag `::?`
//   ToArray ToMap     a[] and a[:]
//   Range             a .. b; op: RangeKind value (0 closed ... 3 open)
//   Is In             a is b, a in b; flag: a comparison; flag2: `!is`/`!in`
//   Yield             list: values
//   Spread            ...a;   Named: i symbol, a value
//   Block             list: statements
//   ExprStmt          a
//   Define Assign     list: targets; list2: values; Assign's flag: one of
//                     each
//   OpAssign          a op= b;   Inc: a, flag ++ (else --)
//   If                if (a) b else c
//   While             while (a) b, c the else/nobreak part; flag: it is
//                     else (runs only when the body never ran); list2: the
//                     first_step target when the body reads it
//   For               for (d; a; list[0]) b, then c/flag/list2 as While
//   BlockIter         a{ |list| b }; c: hidden iterator variable; d: the
//                     else/nobreak part (flag as While); list2 as While
//   Switch            switch (a): list of Blocks (list2 case values, a the
//                     statement); b: default; i: index in Code::caches
//   Break Continue    i: enclosing loops to leave first
//   Return            list: values
//   Throw             a
//   Try               try a catch (d) b finally c
//   Assert            a: condition; b: message; i: its source's index
//                     in Code::assertTexts
//   MemberDef         a::name: b, i symbol or c the computed name, d key
//   Nop Stop          - (Stop: the rest of the file cannot start a statement)
struct Node {
    NodeKind k;
    uint8_t op = 0;
    bool flag = false;      // various: ?-forms, isCompare, ...
    bool flag2 = false;
    int line = 0;
    int32_t i = 0;          // slot / index / symbol
    Value v = Value::undefined();
    Node* a = nullptr;
    Node* b = nullptr;
    Node* c = nullptr;
    Node* d = nullptr;
    std::vector<Node*> list;
    std::vector<Node*> list2;
    FunDef* fn = nullptr;
    ClassDef* cls = nullptr;
    VarInfo* var = nullptr;
    Node() : k(NodeKind::Nop) {}
    explicit Node(NodeKind kk, int l) : k(kk), line(l) {}
};

struct Param {
    uint32_t sym;
    Node* def = nullptr;      // default expression, or null
    bool hasDefault = false;
    int slot = 0;
    bool captured = false;
    int ivar = -1;            // method parameter _x: store into ivar index
};

struct FunDef {
    FunKind kind = FunKind::Fun;
    std::string name;
    int line = 0;
    std::vector<Param> params;
    bool varargs = false;
    int varargSlot = -1;
    bool varargCaptured = false;
    int nlocals = 0;
    Node* body = nullptr;
    std::vector<std::pair<bool, int>> upvals;   // (fromParentLocal, index)
    std::vector<VarInfo*> vars;
    std::vector<std::unique_ptr<VarInfo>> ownedVars;
    bool isTop = false;
    int nPositionalMin = -1;   // computed on first call
    ClassDef* ivarClass = nullptr;  // class whose ivars the body may use
    bool hasIvarParam = false;
    bool anyParamCaptured = false;
    bool simpleCall = false;      // params are slots 0..n-1, plain (see callSimple)
    int simpleArity = -1;         // params.size() when simpleCall, else -1 (one test at call sites)
    // The compiled body (VM::protoFor), made on first call.
    std::unique_ptr<Proto> proto;
    bool compileTried = false;
};

struct ClassMemberDef {
    uint32_t sym;
    Value key = Value::undefined();
    Node* keyExpr = nullptr;
    Vis vis = VisPublic;
    Node* value = nullptr;        // expression (fun literal for methods)
};
struct ClassDef {
    std::string name;
    bool singleton = false;
    std::vector<Node*> bases;
    std::vector<ClassMemberDef> members;
    std::vector<uint32_t> ivars;
    std::vector<Vis> ivarVis;
    std::vector<Node*> ivarInit;     // FunLit nodes or null
    std::vector<bool> accessor;
    int line = 0;
};

}  // namespace xtal::detail
