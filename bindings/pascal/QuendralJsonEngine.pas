{ Free Pascal and Delphi binding of quendral-jsonengine: the 26 external
  declarations of the C interface and TJsonEngine, the safe surface over
  them.

  The engine keeps one document, its result tables and every returned text
  in process-wide storage. TJsonEngine therefore holds one lock around each
  of its methods, passes UTF8String arguments as NUL-terminated UTF-8 and
  copies every returned text into a UTF8String before the lock is released;
  a failing call raises EJsonEngine with the engine's own message. Returned
  texts are never freed: the engine owns them.

  Free Pascal on Unix needs the unit cthreads first in the program's uses
  clause before TJsonEngine is called from several threads (that is what
  makes the lock a real one). With Free Pascal on Unix the library is linked
  as -lquendral-jsonengine (give its directory with -Fl); Delphi and Windows
  name the file itself. }
unit QuendralJsonEngine;

{$IFDEF FPC}
{$MODE DELPHI}
{$H+}
{$ENDIF}

interface

uses
  SysUtils, SyncObjs;

const
{$IFDEF MSWINDOWS}
  JsonEngineLib = 'quendral-jsonengine.dll';
{$ELSE}
{$IFDEF FPC}
  JsonEngineLib = 'quendral-jsonengine';
{$ELSE}
  JsonEngineLib = 'libquendral-jsonengine.so';
{$ENDIF}
{$ENDIF}

{ The C interface as declared in quendral/jsonengine.h. PAnsiChar results
  point into engine storage: read them, never free them. Integer is 32 bits
  in both compilers, as C's int on the supported platforms. }
function json_last_error: PAnsiChar; cdecl; external JsonEngineLib;
function json_parse(text: PAnsiChar): Integer; cdecl; external JsonEngineLib;
function json_parse_file(path: PAnsiChar): Integer; cdecl; external JsonEngineLib;
function json_root_type: PAnsiChar; cdecl; external JsonEngineLib;
function json_get(path: PAnsiChar): PAnsiChar; cdecl; external JsonEngineLib;
function json_extract(path: PAnsiChar): PAnsiChar; cdecl; external JsonEngineLib;
function json_set(path: PAnsiChar; value: PAnsiChar): Integer; cdecl; external JsonEngineLib;
function json_delete(path: PAnsiChar): Integer; cdecl; external JsonEngineLib;
function json_query(query: PAnsiChar): Integer; cdecl; external JsonEngineLib;
function json_query_count: Integer; cdecl; external JsonEngineLib;
function json_query_field(index: Integer; field: PAnsiChar): PAnsiChar; cdecl; external JsonEngineLib;
function json_query_raw: PAnsiChar; cdecl; external JsonEngineLib;
function json_validate(text: PAnsiChar): Integer; cdecl; external JsonEngineLib;
function json_validate_report_json: PAnsiChar; cdecl; external JsonEngineLib;
function json_stats_json: PAnsiChar; cdecl; external JsonEngineLib;
function json_search(mode: PAnsiChar; pattern: PAnsiChar): Integer; cdecl; external JsonEngineLib;
function json_search_count: Integer; cdecl; external JsonEngineLib;
function json_search_field(index: Integer; field: PAnsiChar): PAnsiChar; cdecl; external JsonEngineLib;
function json_flatten: PAnsiChar; cdecl; external JsonEngineLib;
function json_format(mode: PAnsiChar): PAnsiChar; cdecl; external JsonEngineLib;
function json_merge(patch: PAnsiChar): Integer; cdecl; external JsonEngineLib;
function json_diff(other: PAnsiChar): Integer; cdecl; external JsonEngineLib;
function json_diff_count: Integer; cdecl; external JsonEngineLib;
function json_diff_field(index: Integer; field: PAnsiChar): PAnsiChar; cdecl; external JsonEngineLib;
function json_to_csv(path: PAnsiChar): PAnsiChar; cdecl; external JsonEngineLib;
function json_from_csv(csv: PAnsiChar): Integer; cdecl; external JsonEngineLib;

type
  { An engine call failed. EngineMessage is the engine's message as UTF-8
    bytes (Message holds it converted to the compiler's string type);
    FunctionName the C function that failed, '' when the binding refused an
    argument before calling. }
  EJsonEngine = class(Exception)
  private
    FEngineMessage: UTF8String;
    FFunctionName: string;
  public
    constructor Create(const AMessage: UTF8String; const AFunctionName: string);
    property EngineMessage: UTF8String read FEngineMessage;
    property FunctionName: string read FFunctionName;
  end;

  { One query result: where it was found and its compact JSON (cut by the
    engine at 12287 bytes). }
  TJsonQueryRow = record
    Path, Value: UTF8String;
  end;
  TJsonQueryRows = array of TJsonQueryRow;

  { One search hit: Key is '' for a value hit; Value is the member's compact
    JSON for a key hit, the string itself for a value hit. }
  TJsonSearchHit = record
    Path, Key, Value: UTF8String;
  end;
  TJsonSearchHits = array of TJsonSearchHit;

  { One difference: Kind is 'added', 'removed' or 'changed'; A and B are the
    compact JSON of each side ('' where absent). }
  TJsonDiffRow = record
    Path, Kind, A, B: UTF8String;
  end;
  TJsonDiffRows = array of TJsonDiffRow;

  { The engine's one process-wide document. Every method is one
    uninterrupted sequence of engine calls under one lock. An empty Mode or
    CSV path is passed as NULL (the engine's default). }
  TJsonEngine = class
  public
    class function LastError: UTF8String; static;
    class procedure Parse(const Json: UTF8String); static;
    class procedure ParseFile(const Path: UTF8String); static;
    class function RootType: UTF8String; static;
    class function Get(const Path: UTF8String): UTF8String; static;
    class function Extract(const Path: UTF8String): UTF8String; static;
    class procedure SetJson(const Path, ValueJson: UTF8String); static;
    class procedure Delete(const Path: UTF8String); static;
    class function Query(const Query: UTF8String): TJsonQueryRows; static;
    class function QueryRaw(const Query: UTF8String): UTF8String; static;
    { True when valid; Report receives the JSON report, Reason the message
      when invalid. }
    class function Validate(const Json: UTF8String; out Report, Reason: UTF8String): Boolean; static;
    class function Stats: UTF8String; static;
    class function Search(const Pattern: UTF8String; const Mode: UTF8String = ''): TJsonSearchHits; static;
    class function Flatten: UTF8String; static;
    class function Format(const Mode: UTF8String = ''): UTF8String; static;
    class procedure Merge(const PatchJson: UTF8String); static;
    class function Diff(const OtherJson: UTF8String): TJsonDiffRows; static;
    class function ToCsv(const Path: UTF8String = ''): UTF8String; static;
    class procedure FromCsv(const Csv: UTF8String); static;
  end;

implementation

var
  Gate: TCriticalSection;

constructor EJsonEngine.Create(const AMessage: UTF8String; const AFunctionName: string);
begin
  inherited Create(string(AMessage));
  FEngineMessage := AMessage;
  FFunctionName := AFunctionName;
end;

{ A NUL would end the C string early and the engine would read a different
  text, so such an argument is refused. }
function Arg(const Text: UTF8String; const What: string): PAnsiChar;
var
  I: Integer;
begin
  for I := 1 to Length(Text) do
    if Text[I] = #0 then
      raise EJsonEngine.Create(UTF8String(What + ': text holds a NUL character'), '');
  Result := PAnsiChar(Text);
end;

function OptionalArg(const Text: UTF8String; const What: string): PAnsiChar;
begin
  if Text = '' then
    Result := nil
  else
    Result := Arg(Text, What);
end;

function CopyText(P: PAnsiChar): UTF8String;
var
  N: Integer;
begin
  N := 0;
  if P <> nil then
    while P[N] <> #0 do
      Inc(N);
  SetLength(Result, N);
  if N > 0 then
    Move(P^, Result[1], N);
end;

procedure Status(Rc: Integer; const FunctionName: string);
begin
  if Rc <> 0 then
    raise EJsonEngine.Create(CopyText(json_last_error), FunctionName);
end;

{ A text result is '' on failure, and some successful ones are '' too (an
  empty array as CSV), so the error slot decides. }
function Text(P: PAnsiChar; const FunctionName: string): UTF8String;
var
  Message: UTF8String;
begin
  Result := CopyText(P);
  if Result = '' then
  begin
    Message := CopyText(json_last_error);
    if Message <> '' then
      raise EJsonEngine.Create(Message, FunctionName);
  end;
end;

class function TJsonEngine.LastError: UTF8String;
begin
  Gate.Enter;
  try
    Result := CopyText(json_last_error);
  finally
    Gate.Leave;
  end;
end;

class procedure TJsonEngine.Parse(const Json: UTF8String);
begin
  Gate.Enter;
  try
    Status(json_parse(Arg(Json, 'text')), 'json_parse');
  finally
    Gate.Leave;
  end;
end;

class procedure TJsonEngine.ParseFile(const Path: UTF8String);
begin
  Gate.Enter;
  try
    Status(json_parse_file(Arg(Path, 'path')), 'json_parse_file');
  finally
    Gate.Leave;
  end;
end;

class function TJsonEngine.RootType: UTF8String;
begin
  Gate.Enter;
  try
    Result := CopyText(json_root_type);
  finally
    Gate.Leave;
  end;
end;

class function TJsonEngine.Get(const Path: UTF8String): UTF8String;
begin
  Gate.Enter;
  try
    Result := Text(json_get(Arg(Path, 'path')), 'json_get');
  finally
    Gate.Leave;
  end;
end;

class function TJsonEngine.Extract(const Path: UTF8String): UTF8String;
begin
  Gate.Enter;
  try
    Result := Text(json_extract(Arg(Path, 'path')), 'json_extract');
  finally
    Gate.Leave;
  end;
end;

class procedure TJsonEngine.SetJson(const Path, ValueJson: UTF8String);
begin
  Gate.Enter;
  try
    Status(json_set(Arg(Path, 'path'), Arg(ValueJson, 'value')), 'json_set');
  finally
    Gate.Leave;
  end;
end;

class procedure TJsonEngine.Delete(const Path: UTF8String);
begin
  Gate.Enter;
  try
    Status(json_delete(Arg(Path, 'path')), 'json_delete');
  finally
    Gate.Leave;
  end;
end;

class function TJsonEngine.Query(const Query: UTF8String): TJsonQueryRows;
var
  I, N: Integer;
begin
  Gate.Enter;
  try
    Status(json_query(Arg(Query, 'query')), 'json_query');
    N := json_query_count;
    Result := nil;
    SetLength(Result, N);
    for I := 0 to N - 1 do
    begin
      Result[I].Path := CopyText(json_query_field(I, 'path'));
      Result[I].Value := CopyText(json_query_field(I, 'value'));
    end;
  finally
    Gate.Leave;
  end;
end;

class function TJsonEngine.QueryRaw(const Query: UTF8String): UTF8String;
begin
  Gate.Enter;
  try
    Status(json_query(Arg(Query, 'query')), 'json_query');
    Result := Text(json_query_raw, 'json_query_raw');
  finally
    Gate.Leave;
  end;
end;

class function TJsonEngine.Validate(const Json: UTF8String; out Report, Reason: UTF8String): Boolean;
begin
  Gate.Enter;
  try
    Result := json_validate(Arg(Json, 'text')) = 0;
    Report := CopyText(json_validate_report_json);
    if Result then
      Reason := ''
    else
      Reason := CopyText(json_last_error);
  finally
    Gate.Leave;
  end;
end;

class function TJsonEngine.Stats: UTF8String;
begin
  Gate.Enter;
  try
    Result := Text(json_stats_json, 'json_stats_json');
  finally
    Gate.Leave;
  end;
end;

class function TJsonEngine.Search(const Pattern: UTF8String; const Mode: UTF8String): TJsonSearchHits;
var
  I, N: Integer;
begin
  Gate.Enter;
  try
    Status(json_search(OptionalArg(Mode, 'mode'), Arg(Pattern, 'pattern')), 'json_search');
    N := json_search_count;
    Result := nil;
    SetLength(Result, N);
    for I := 0 to N - 1 do
    begin
      Result[I].Path := CopyText(json_search_field(I, 'path'));
      Result[I].Key := CopyText(json_search_field(I, 'key'));
      Result[I].Value := CopyText(json_search_field(I, 'value'));
    end;
  finally
    Gate.Leave;
  end;
end;

class function TJsonEngine.Flatten: UTF8String;
begin
  Gate.Enter;
  try
    Result := Text(json_flatten, 'json_flatten');
  finally
    Gate.Leave;
  end;
end;

class function TJsonEngine.Format(const Mode: UTF8String): UTF8String;
begin
  Gate.Enter;
  try
    Result := Text(json_format(OptionalArg(Mode, 'mode')), 'json_format');
  finally
    Gate.Leave;
  end;
end;

class procedure TJsonEngine.Merge(const PatchJson: UTF8String);
begin
  Gate.Enter;
  try
    Status(json_merge(Arg(PatchJson, 'patch')), 'json_merge');
  finally
    Gate.Leave;
  end;
end;

class function TJsonEngine.Diff(const OtherJson: UTF8String): TJsonDiffRows;
var
  I, N: Integer;
begin
  Gate.Enter;
  try
    Status(json_diff(Arg(OtherJson, 'other')), 'json_diff');
    N := json_diff_count;
    Result := nil;
    SetLength(Result, N);
    for I := 0 to N - 1 do
    begin
      Result[I].Path := CopyText(json_diff_field(I, 'path'));
      Result[I].Kind := CopyText(json_diff_field(I, 'type'));
      Result[I].A := CopyText(json_diff_field(I, 'a'));
      Result[I].B := CopyText(json_diff_field(I, 'b'));
    end;
  finally
    Gate.Leave;
  end;
end;

class function TJsonEngine.ToCsv(const Path: UTF8String): UTF8String;
begin
  Gate.Enter;
  try
    Result := Text(json_to_csv(OptionalArg(Path, 'path')), 'json_to_csv');
  finally
    Gate.Leave;
  end;
end;

class procedure TJsonEngine.FromCsv(const Csv: UTF8String);
begin
  Gate.Enter;
  try
    Status(json_from_csv(Arg(Csv, 'csv')), 'json_from_csv');
  finally
    Gate.Leave;
  end;
end;

initialization
  Gate := TCriticalSection.Create;

finalization
  Gate.Free;

end.
