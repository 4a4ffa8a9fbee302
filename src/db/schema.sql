-- The attendance database (SQL dialect 3). scripts/create-db.sh puts the
-- "create database" statement in front of this file and indexes.sql behind.

create table zv_log (
  ID        integer not null,
  zapid     integer,
  fkey      integer,
  datum_in  date,
  vreme_in  time,
  datum_out date,
  vreme_out time,
  sati      integer,
  minuta    integer,
  upd       integer,
  pp        integer,
  constraint pk_zv_log primary key (ID)
);

create table poslednji (
  naziv varchar(31) not null,
  id    integer,
  constraint pk_poslednji primary key (naziv)
);

create table event (
  eventid   integer not null,
  eventname varchar(64),
  vreme     timestamp,
  napomena  varchar(255),
  constraint pk_event primary key (eventid)
);

insert into poslednji (naziv, id) values ('zv_logid', 0);

set term ^ ;

-- Programs that take the next ID as poslednji.id + 1 and never write the
-- counter themselves rely on every insert moving it up here. Two such writers
-- that took the same ID both update this row: the second meets the first's
-- uncommitted version and fails with an update conflict (or, failing that,
-- the primary key stops it), so it can retry with a fresh ID. The collector
-- reserves blocks of IDs on the counter itself, so its inserts leave the row
-- alone.
create trigger zv_log_raise_id for zv_log
active before insert position 0
as
begin
  update poslednji
     set id = new.ID
   where naziv = 'zv_logid'
     and (id is null or id < new.ID);
end^

set term ; ^

commit;
