{ Tests of the Pascal binding against the library the build makes: runs
  every case, prints one line per case and exits 1 when any failed. }
program test_jsonengine;

{$IFDEF FPC}
{$MODE DELPHI}
{$H+}
{$CODEPAGE UTF8}
{$ENDIF}

uses
{$IFDEF UNIX}
  cthreads,
{$ENDIF}
  Classes, SysUtils, QuendralJsonEngine;

type
  ETestFailure = class(Exception);
  TCase = procedure;

var
  Failed, Total: Integer;

procedure Check(Condition: Boolean; const What: string);
begin
  if not Condition then
    raise ETestFailure.Create(What);
end;

procedure Equal(const Expected, Actual: UTF8String; const What: string);
begin
  if Expected <> Actual then
    raise ETestFailure.Create(What + ': expected <' + string(Expected) + '>, got <' + string(Actual) + '>');
end;

{ The EJsonEngine that Action raised, or a test failure when none. }
type
  TAction = procedure;

function Raised(Action: TAction; const What: string): UTF8String;
begin
  try
    Action;
  except
    on E: EJsonEngine do
      Exit(E.EngineMessage);
  end;
  raise ETestFailure.Create(What + ': no EJsonEngine');
end;

procedure GetMissing; begin TJsonEngine.Get('$.b'); end;
procedure ParseBroken; begin TJsonEngine.Parse('{"a":'); end;
procedure ParseMissingFile; begin TJsonEngine.ParseFile('/nonexistent/x.json'); end;
procedure GetWithNul; begin TJsonEngine.Get('$.a'#0'b'); end;
procedure BadQuery; begin TJsonEngine.Query('$.a[?'); end;
procedure CsvOfObject; begin TJsonEngine.ToCsv('$[0]'); end;

procedure NonAsciiBothWays;
begin
  TJsonEngine.Parse('{"grüße":"日本語 ✓ 😀","ключ":[1,"é"]}');
  Equal('"日本語 ✓ 😀"', TJsonEngine.Get('$.grüße'), 'get of a non-ASCII key');
  Equal('"é"', TJsonEngine.Get('$.ключ[1]'), 'get of a Cyrillic key');
  TJsonEngine.SetJson('$.新', '"ø"');
  Equal('{"grüße":"日本語 ✓ 😀","ключ":[1,"é"],"新":"ø"}', TJsonEngine.Format('minify'), 'format');
end;

procedure FailureMessage;
var
  Msg: UTF8String;
begin
  TJsonEngine.Parse('{"a":1}');
  Equal('path not found: $.b', Raised(GetMissing, 'missing path'), 'message');
  Msg := Raised(ParseBroken, 'bad JSON');
  Check(Copy(Msg, 1, 13) = 'parse error: ', 'parse message ' + string(Msg));
  Equal('1', TJsonEngine.Get('$.a'), 'a failed parse keeps the document');
  Equal('cannot open file: /nonexistent/x.json', Raised(ParseMissingFile, 'missing file'), 'file message');
  Equal('path: text holds a NUL character', Raised(GetWithNul, 'NUL'), 'NUL refused');
end;

procedure TwoTextsStayDistinct;
var
  A, B, F: UTF8String;
begin
  TJsonEngine.Parse('{"a":"first","b":"second"}');
  A := TJsonEngine.Get('$.a');
  B := TJsonEngine.Get('$.b');
  F := TJsonEngine.Format('minify');
  Equal('"first"', A, 'first text');
  Equal('"second"', B, 'second text');
  Equal('{"a":"first","b":"second"}', F, 'third text');
end;

procedure Rows;
var
  Q: TJsonQueryRows;
  S: TJsonSearchHits;
  D: TJsonDiffRows;
  Report, Reason: UTF8String;
begin
  TJsonEngine.Parse('{"store":{"book":[{"title":"A","price":8},{"title":"B","price":12}]}}');
  Q := TJsonEngine.Query('$.store.book[?.price > 5].title');
  Check(Length(Q) = 2, 'two query rows');
  Equal('$.store.book[0].title', Q[0].Path, 'row 0 path');
  Equal('"A"', Q[0].Value, 'row 0 value');
  Equal('$.store.book[1].title', Q[1].Path, 'row 1 path');
  Equal('"B"', Q[1].Value, 'row 1 value');
  Check(Length(TJsonEngine.Query('$.nothing')) = 0, 'no rows');
  Equal('[8,12]', TJsonEngine.QueryRaw('$.store.book[].price'), 'query raw');
  S := TJsonEngine.Search('B', 'value');
  Check(Length(S) = 1, 'one hit');
  Equal('$.store.book[1].title', S[0].Path, 'hit path');
  Equal('', S[0].Key, 'hit key');
  Equal('B', S[0].Value, 'hit value');
  D := TJsonEngine.Diff('{"store":{"book":[{"title":"A","price":9},{"title":"B","price":12}]}}');
  Check(Length(D) = 1, 'one diff row');
  Equal('$.store.book[0].price', D[0].Path, 'diff path');
  Equal('changed', D[0].Kind, 'diff type');
  Equal('8', D[0].A, 'diff a');
  Equal('9', D[0].B, 'diff b');
  Check(Copy(Raised(BadQuery, 'bad query'), 1, 7) = 'query: ', 'query message');
  Check(not TJsonEngine.Validate('{"a":1,"a":2}', Report, Reason), 'duplicate keys invalid');
  Equal('duplicate key: a', Reason, 'validation message');
end;

procedure CsvBothWays;
begin
  TJsonEngine.FromCsv('name,qty'#10'Äpfel,3'#10'"x, y",true'#10);
  Equal('[{"name":"Äpfel","qty":3},{"name":"x, y","qty":true}]', TJsonEngine.Format('minify'), 'from CSV');
  Equal('name,qty'#10'Äpfel,3'#10'"x, y",true'#10, TJsonEngine.ToCsv, 'to CSV');
  Raised(CsvOfObject, 'CSV of an object');
end;

procedure MillionLevels;
const
  Depth = 1000000;
var
  Doc, Inner: UTF8String;
begin
  SetLength(Doc, 2 * Depth);
  FillChar(Doc[1], Depth, Ord('['));
  FillChar(Doc[Depth + 1], Depth, Ord(']'));
  TJsonEngine.Parse(Doc);
  Equal('array', TJsonEngine.RootType, 'root type');
  Inner := TJsonEngine.Get('$[0][0][0]');
  Check(Length(Inner) = 2 * (Depth - 3), 'length of the value three levels down');
  Check((Inner[1] = '[') and (Inner[Length(Inner)] = ']'), 'value three levels down');
  Check(Pos('"depth":1000000', TJsonEngine.Stats) > 0, 'stats depth');
  TJsonEngine.Parse('[]');
end;

{ Each thread runs its own query and get over one shared document; an
  unserialised call would mix another thread's rows or buffer into its
  answer (or crash the engine). }
type
  TWorker = class(TThread)
  public
    Index, Wrong: Integer;
    Error: string;
    procedure Execute; override;
  end;

procedure TWorker.Execute;
var
  R, I: Integer;
  Q: TJsonQueryRows;
  Ok: Boolean;
begin
  try
    for R := 1 to 2000 do
    begin
      Q := TJsonEngine.Query(UTF8String('$.items[' + IntToStr(Index) + '][]'));
      Ok := Length(Q) = Index + 1;
      for I := 0 to High(Q) do
        Ok := Ok and (Q[I].Path = UTF8String('$.items[' + IntToStr(Index) + '][' + IntToStr(I) + ']'))
          and (Q[I].Value = UTF8String(IntToStr(Index)));
      if not Ok then
        Inc(Wrong);
      if TJsonEngine.Get(UTF8String('$.names[' + IntToStr(Index) + ']')) <> UTF8String('"name ' + IntToStr(Index) + '"') then
        Inc(Wrong);
    end;
  except
    on E: Exception do
      Error := E.ClassName + ': ' + E.Message;
  end;
end;

procedure ThreadsSerialised;
const
  Threads = 4;
var
  Items, Names: string;
  T, I: Integer;
  Workers: array[0..Threads - 1] of TWorker;
begin
  Items := '';
  Names := '';
  for T := 0 to Threads - 1 do
  begin
    if T > 0 then
    begin
      Items := Items + ',';
      Names := Names + ',';
    end;
    Items := Items + '[';
    for I := 0 to T do
    begin
      if I > 0 then
        Items := Items + ',';
      Items := Items + IntToStr(T);
    end;
    Items := Items + ']';
    Names := Names + '"name ' + IntToStr(T) + '"';
  end;
  TJsonEngine.Parse(UTF8String('{"items":[' + Items + '],"names":[' + Names + ']}'));
  for T := 0 to Threads - 1 do
  begin
    Workers[T] := TWorker.Create(True);
    Workers[T].Index := T;
  end;
  for T := 0 to Threads - 1 do
    Workers[T].Start;
  try
    for T := 0 to Threads - 1 do
    begin
      Workers[T].WaitFor;
      Check(Workers[T].Error = '', 'thread ' + IntToStr(T) + ': ' + Workers[T].Error);
      Check(Workers[T].Wrong = 0, 'thread ' + IntToStr(T) + ': ' + IntToStr(Workers[T].Wrong) + ' wrong answers');
    end;
  finally
    for T := 0 to Threads - 1 do
      Workers[T].Free;
  end;
end;

procedure Run(const Name: string; Test: TCase);
begin
  Inc(Total);
  try
    Test;
    WriteLn('ok      ', Name);
  except
    on E: Exception do
    begin
      Inc(Failed);
      WriteLn('FAILED  ', Name, ': ', E.ClassName, ': ', E.Message);
    end;
  end;
end;

begin
  Failed := 0;
  Total := 0;
  Run('non-ASCII text both ways', NonAsciiBothWays);
  Run('a failure raises the engine''s message', FailureMessage);
  Run('two texts held at once stay distinct', TwoTextsStayDistinct);
  Run('query, search, diff and validate rows', Rows);
  Run('CSV both ways', CsvBothWays);
  Run('a document nested 1,000,000 levels deep', MillionLevels);
  Run('calls from several threads are serialised', ThreadsSerialised);
  if Failed = 0 then
    WriteLn('all ', Total, ' cases passed')
  else
    WriteLn(Failed, ' of ', Total, ' cases failed');
  if Failed <> 0 then
    Halt(1);
end.
